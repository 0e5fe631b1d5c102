/*
 * Reads yt-dlp's version from its output, dates it, tells how yt-dlp was installed and turns that
 * into the next step a failure's message offers. Versions take yt-dlp's date form "YYYY.MM.DD"
 * with an optional fourth number; version_from accepts only real calendar dates, and is_old calls
 * a release old beyond 90 days. classify_ytdlp_install reads the file's first bytes and its
 * location to pick an install kind, update_instruction turns that kind into a command, and
 * final_next_step chooses between a failure's own step and update advice.
 */
#include "ytdlp/ytdlp_version.h"

#include <QRegularExpression>

#include <algorithm>

namespace zelvo {

namespace {

std::optional<YtdlpVersion> version_from(const QString &text)
{
    // The whole text must match: "2024.03.10.232019" is accepted with its fourth part kept in the
    // text, but only the first three parts make the date.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(\d{4})\.(\d{1,2})\.(\d{1,2})(?:\.\d+)?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    // "2023.02.30" matches the pattern but is no calendar date, so it gives nothing.
    if (!date.isValid())
        return std::nullopt;
    return YtdlpVersion{text, date};
}

// A standalone build: a Windows program, a Linux ELF file or a macOS Mach-O file (64-bit,
// 32-bit, universal).
bool is_native_program(const QByteArray &head)
{
    for (const char *magic :
         {"MZ", "\x7f\x45\x4c\x46", "\xcf\xfa\xed\xfe", "\xce\xfa\xed\xfe", "\xca\xfe\xba\xbe"}) {
        // startsWith with a C string compares up to its terminating NUL, so each magic is compared
        // in full.
        if (head.startsWith(magic))
            return true;
    }
    return false;
}

QString quoted_if_spaced(const QString &path)
{
    // Only blanks cause quoting; quote characters inside the path are left as they are.
    return path.contains(QLatin1Char(' ')) ? QLatin1Char('"') + path + QLatin1Char('"') : path;
}

// The Python of a pip script: a virtual environment's own, named by its full path, else the
// system's "python3".
QString pip_python(const QByteArray &head)
{
    // Without a line feed indexOf gives -1, and left(-1) returns the whole head, which is then
    // taken as the first line.
    const QString first_line = QString::fromUtf8(head.left(head.indexOf('\n')));
    // "#!/home/u/venv/bin/python3.11" yields that path; "#!/usr/bin/env python3" does not match,
    // since the path must end in python, and gives "python3".
    static const QRegularExpression interpreter(QStringLiteral(R"(^#!\s*(\S*/python[\d.]*)\s*$)"));
    const QRegularExpressionMatch match = interpreter.match(first_line);
    if (!match.hasMatch())
        return QStringLiteral("python3");
    const QString python = match.captured(1);
    // An interpreter in a system folder is named by its plain command instead of its full path.
    for (const char *system : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        if (python.startsWith(QLatin1String(system)))
            return QStringLiteral("python3");
    }
    return python;
}

} // namespace

std::optional<YtdlpVersion> parse_ytdlp_version(const QString &version_output)
{
    // Only the first non-empty line counts: if it is no version, the result is nothing and later
    // lines are not tried.
    for (const QString &line : version_output.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (!text.isEmpty())
            return version_from(text);
    }
    return std::nullopt;
}

std::optional<YtdlpVersion> parse_age_warning(const QString &text)
{
    static const QRegularExpression warning(
        QStringLiteral(R"(Your yt-dlp version \(([^)\s]+)\) is older than 90 days)"));
    const QRegularExpressionMatch match = warning.match(text);
    // Without the warning the whole trimmed text is read, so a bare version string also works.
    return version_from(match.hasMatch() ? match.captured(1) : text.trimmed());
}

int compare_ytdlp_versions(const QString &a, const QString &b)
{
    // Parts are compared as numbers, and missing or non-numeric parts count as 0: "2024.10.22"
    // beats "2024.9.1" because 10 > 9, and "2024.03.10" equals "2024.3.10.0".
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qlonglong x = i < left.size() ? left[i].toLongLong() : 0;
        const qlonglong y = i < right.size() ? right[i].toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool is_old(const QDate &release, const QDate &today)
{
    // Exactly 90 days is not old yet, and an invalid date on either side never counts as old.
    return release.isValid() && today.isValid() && release.daysTo(today) > 90;
}

YtdlpInstallation classify_ytdlp_install(const YtdlpInstallFacts &facts)
{
    YtdlpInstallation installation;
    installation.path = facts.path;
    // The target, when given, is searched for install folders in place of the path itself.
    const QString where = facts.target.isEmpty() ? facts.path : facts.target;
    const QByteArray &head = facts.head;

    // A native build is a release file whatever its location; a head without "#!" returns with
    // only the path set.
    if (is_native_program(head)) {
        installation.kind = YtdlpInstall::ReleaseFile;
        return installation;
    }
    if (!head.startsWith("#!"))
        return installation;
    const qsizetype line_end = head.indexOf('\n');
    // The release's zip application: a "#!" line, then the zip archive.
    if (line_end > 0 && head.mid(line_end + 1).startsWith("PK\x03\x04")) {
        installation.kind = YtdlpInstall::ReleaseFile;
        return installation;
    }
    // Homebrew locations are checked first, before the pipx and pip tests.
    if (where.contains(QStringLiteral("/Cellar/yt-dlp/")) ||
        where.contains(QStringLiteral("/homebrew/"))) {
        installation.kind = YtdlpInstall::Homebrew;
    } else if (where.contains(QStringLiteral("/pipx/venvs/")) || head.contains("/pipx/venvs/")) {
        installation.kind = YtdlpInstall::Pipx;
    } else if (head.contains("python") && head.contains("yt_dlp")) {
        // Debian's package and pip write the same small script; where it lies tells them apart.
        if (where.startsWith(QStringLiteral("/usr/bin/"))) {
            installation.kind = YtdlpInstall::SystemPackage;
        } else {
            installation.kind = YtdlpInstall::Pip;
            // Only a pip install records a Python, which update_instruction uses to build its
            // command.
            installation.python = pip_python(head);
        }
    }
    return installation;
}

QString update_instruction(const YtdlpInstallation &installation, bool windows)
{
    const QString in_terminal = QStringLiteral("update it with this command in a terminal: ");
    switch (installation.kind) {
    case YtdlpInstall::SystemPackage:
        return QStringLiteral("place the newest release file beside this program as yt-dlp, or "
                              "install a current one for your user with: pipx install yt-dlp");
    case YtdlpInstall::ReleaseFile:
        // A release file updates itself with -U, run through its own path.
        return in_terminal + quoted_if_spaced(installation.path) + QStringLiteral(" -U");
    case YtdlpInstall::Pip:
        return in_terminal + quoted_if_spaced(installation.python) +
               QStringLiteral(" -m pip install -U yt-dlp");
    case YtdlpInstall::Pipx:
        return in_terminal + QStringLiteral("pipx upgrade yt-dlp");
    case YtdlpInstall::Homebrew:
        return in_terminal + QStringLiteral("brew upgrade yt-dlp");
    case YtdlpInstall::Unknown:
        break;
    }
    // An unknown install gets general advice, worded for Windows or for other systems.
    if (windows)
        return QStringLiteral("place the newest yt-dlp.exe from the yt-dlp releases page in this "
                              "program's folder.");
    return QStringLiteral("update it, or place the newest release file beside this program as "
                          "yt-dlp.");
}

QString final_next_step(const Failure &failure, const std::optional<YtdlpVersion> &version,
                        const QDate &today, const YtdlpInstallation &installation, bool windows,
                        bool menu_updates)
{
    // When an update cannot help, the failure's own step is kept as it is.
    if (!failure.update_may_help)
        return failure.next_step;
    const bool old = version && is_old(version->date, today);
    // With the menu able to update, an old version points to UPDATE_YTDLP_STEP and any other keeps
    // the failure's own step.
    if (menu_updates)
        return old ? UPDATE_YTDLP_STEP : failure.next_step;
    if (old) {
        return QStringLiteral("This yt-dlp (%1) is older than 90 days; ").arg(version->text) +
               update_instruction(installation, windows);
    }
    // The menu entry would only say that it cannot update this one.
    if (failure.next_step.contains(QStringLiteral("Update yt-dlp")))
        return QStringLiteral("yt-dlp may be out of date; ") +
               update_instruction(installation, windows);
    // A failure whose step does not mention updating keeps that step unchanged.
    return failure.next_step;
}

QString ytdlp_version_debug_text(const std::optional<YtdlpVersion> &version, const QDate &today)
{
    if (!version)
        return QStringLiteral("yt-dlp version: unknown\n");
    // The note is added only when is_old holds for the version's date and today.
    return QStringLiteral("yt-dlp version: ") + version->text +
           (is_old(version->date, today) ? QStringLiteral(" (older than 90 days)\n")
                                         : QStringLiteral("\n"));
}

} // namespace zelvo
