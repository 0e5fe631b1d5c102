/*
 * Picks which yt-dlp release file suits a system and reads the SHA2-256SUMS list that vouches for
 * those files. choose_release_file tries a fixed order: Windows, then macOS, then Linux on arm64,
 * then any system with a python3 of 3.10 or newer, then Linux on x86_64.
 * release_choice_needs_python follows the same order, so python3 is asked only where it can change
 * the answer. parse_sha256_sums checks each line with parse_sums_line and refuses the whole list
 * on any fault; find_sha256 then looks up one name in the accepted list.
 */
#include "ytdlp/release_files.h"

#include <QRegularExpression>
#include <QSet>

namespace zelvo {

namespace {

bool is_linux(const QString &kernel)
{
    return kernel == QLatin1String("linux");
}

bool is_x86_64(const QString &cpu)
{
    return cpu == QLatin1String("x86_64");
}

bool is_arm64(const QString &cpu)
{
    return cpu == QLatin1String("arm64");
}

// Gives -1 for anything that is not a hex digit in either case, which makes the caller refuse the
// line.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Release file names are plain: printable ASCII without blanks or folder separators.
bool is_plain_file_name(const QByteArray &name)
{
    // "." and ".." pass the character test but name folders, so they are refused before it.
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        // Bytes above 127 are refused either way: they are negative where char is signed and above
        // '~' where it is not.
        if (c <= ' ' || c > '~' || c == '/' || c == '\\')
            return false;
    }
    return true;
}

std::optional<Sha256Entry> parse_sums_line(const QByteArray &line)
{
    constexpr qsizetype hex_digits = 64;
    // A line needs 64 hex digits, a blank at index 64, a mode character at 65 and at least one
    // name byte, so it is at least 67 bytes long.
    if (line.size() < hex_digits + 3 || line.at(hex_digits) != ' ')
        return std::nullopt;
    const char mode = line.at(hex_digits + 1);
    if (mode != ' ' && mode != '*')
        return std::nullopt;
    Sha256Entry entry;
    entry.digest.reserve(hex_digits / 2);
    for (qsizetype i = 0; i < hex_digits; i += 2) {
        const int high = hex_value(line.at(i));
        const int low = hex_value(line.at(i + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        // Each pair of digits makes one byte, high digit first: "3f" gives 3 * 16 + 15 = 63.
        entry.digest.append(char(high * 16 + low));
    }
    // The name starts at index 66, right after the mode character, and runs to the end of the
    // line.
    const QByteArray name = line.mid(hex_digits + 2);
    if (!is_plain_file_name(name))
        return std::nullopt;
    // Latin-1 reading is enough here because only printable ASCII got past is_plain_file_name.
    entry.name = QString::fromLatin1(name);
    return entry;
}

} // namespace

bool release_choice_needs_python(const QString &kernel, const QString &cpu)
{
    if (kernel == QLatin1String("winnt") || kernel == QLatin1String("darwin"))
        return false;
    // Everything else needs python3, Linux on x86_64 included, because a python3 is preferred
    // there over yt-dlp_linux; FreeBSD on x86_64 also gives true.
    return !(is_linux(kernel) && is_arm64(cpu));
}

ReleaseFileChoice choose_release_file(const ReleaseSystem &system)
{
    if (system.kernel == QLatin1String("winnt"))
        return {QStringLiteral("yt-dlp.exe"), {}};
    // A universal build, for Intel and Apple processors alike.
    if (system.kernel == QLatin1String("darwin"))
        return {QStringLiteral("yt-dlp_macos"), {}};
    if (is_linux(system.kernel) && is_arm64(system.cpu))
        return {QStringLiteral("yt-dlp_linux_aarch64"), {}};
    // The zip application starts faster than the stand-alone build, which unpacks itself on
    // every start, and runs on any processor that has a python3 of its own.
    if (system.has_python_3_10)
        return {QStringLiteral("yt-dlp"), {}};
    // Reached only without a suitable python3.
    if (is_linux(system.kernel) && is_x86_64(system.cpu))
        return {QStringLiteral("yt-dlp_linux"), {}};
    // An empty name is how the caller learns that nothing fits.
    return {{},
            QStringLiteral("yt-dlp offers no ready-made file for this kind of computer (%1, %2), "
                           "and there is no Python 3.10 or newer here to run its universal one.")
                .arg(system.kernel, system.cpu)};
}

bool is_python_3_10_or_newer(const QString &version_output)
{
    // The minor number must be followed by a dot, a blank or the end, and ^ holds only at the
    // text's start: "Python 3.11.2" gives 3 and 11 and passes, while "Python 3.9.18" fails because
    // 9 is below 10.
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*Python (\d+)\.(\d+)(\.|\s|$))"));
    const QRegularExpressionMatch match = pattern.match(version_output);
    if (!match.hasMatch())
        return false;
    const int major = match.captured(1).toInt();
    const int minor = match.captured(2).toInt();
    return major > 3 || (major == 3 && minor >= 10);
}

std::optional<QList<Sha256Entry>> parse_sha256_sums(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QList<QByteArray> lines = text.split('\n');
    // The line feed that ends the last line leaves an empty piece; any other empty line is a
    // fault of the file.
    if (lines.constLast().isEmpty())
        lines.removeLast();
    QList<Sha256Entry> entries;
    QSet<QString> names;
    for (const QByteArray &line : std::as_const(lines)) {
        std::optional<Sha256Entry> entry = parse_sums_line(line);
        // A faulty line, or a second line for a name already seen, refuses the whole file rather
        // than being skipped.
        if (!entry || names.contains(entry->name))
            return std::nullopt;
        names.insert(entry->name);
        entries.append(std::move(*entry));
    }
    if (entries.isEmpty())
        return std::nullopt;
    return entries;
}

std::optional<QByteArray> find_sha256(const QList<Sha256Entry> &sums, const QString &name)
{
    for (const Sha256Entry &entry : sums) {
        // The first entry with that exact name wins; the names in a list from parse_sha256_sums
        // are unique anyway.
        if (entry.name == name)
            return entry.digest;
    }
    return std::nullopt;
}

} // namespace zelvo
