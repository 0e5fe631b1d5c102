/*
 * Locates and reads the program's own yt-dlp copy. own_ytdlp_folder picks the per-user folder from
 * the kernel type and the environment. find_own_ytdlp reads the record there through
 * read_own_copy_record and parse_own_copy_record, and takes the named file only when it is a
 * runnable regular file. The check helpers compare the last-check file's modification time with
 * now.
 */
#include "base/ytdlp_own_copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

namespace zelvo {

namespace {

// The record is a few short lines; anything longer is no record.
constexpr qint64 MAX_RECORD_BYTES = 4096;

} // namespace

QString own_ytdlp_folder(const DataFolderFacts &facts)
{
    // Each branch gives an empty string when its starting folder is unknown, which find_own_ytdlp
    // treats as no own copy.
    if (facts.kernel == QLatin1String("winnt")) {
        if (facts.local_app_data.isEmpty())
            return {};
        return QDir::cleanPath(facts.local_app_data +
                               QStringLiteral("/Zelvo Video Downloader/yt-dlp"));
    }
    if (facts.kernel == QLatin1String("darwin")) {
        if (facts.home.isEmpty())
            return {};
        return QDir::cleanPath(facts.home +
                               QStringLiteral("/Library/Application Support/Zelvo Video "
                                              "Downloader/yt-dlp"));
    }
    QString data_home = facts.xdg_data_home;
    // A relative XDG_DATA_HOME counts as unset, as freedesktop.org's XDG rules say.
    if (data_home.isEmpty() || QDir::isRelativePath(data_home)) {
        if (facts.home.isEmpty())
            return {};
        // With home /home/u and no usable XDG_DATA_HOME, the result below is
        // /home/u/.local/share/zelvo-video-downloader/yt-dlp.
        data_home = facts.home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(data_home + QStringLiteral("/zelvo-video-downloader/yt-dlp"));
}

QString own_ytdlp_folder()
{
    DataFolderFacts facts;
    facts.kernel = QSysInfo::kernelType();
    facts.home = QDir::homePath();
    facts.xdg_data_home = qEnvironmentVariable("XDG_DATA_HOME");
#ifdef Q_OS_WIN
    // The known folder itself, which %LOCALAPPDATA% names as well.
    facts.local_app_data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return own_ytdlp_folder(facts);
}

bool is_own_copy_file_name(const QString &name)
{
    // The pattern needs a digit right after "yt-dlp-" and allows only letters, digits, dots,
    // underscores and hyphens, so no separator can appear: "yt-dlp-1.2" passes, while "yt-dlp-x"
    // and "yt-dlp-1/a" fail.
    static const QRegularExpression pattern(QStringLiteral(R"(^yt-dlp-[0-9][0-9A-Za-z._-]*$)"));
    return pattern.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

std::optional<OwnCopyRecord> parse_own_copy_record(const QByteArray &text)
{
    OwnCopyRecord record;
    // Lines are split on '\n' only, so a '\r' before it stays in the value, and a current name
    // ending in it fails the name check.
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype equals = line.indexOf('=');
        // A line without '=', or one starting with it, rejects the whole record; the value is
        // everything after the first '=', and a repeated key keeps its last value.
        if (equals <= 0)
            return std::nullopt;
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1));
        if (key == "current")
            record.current = value;
        else if (key == "version")
            record.version = value;
        else if (key == "previous")
            record.previous = value;
    }
    // A missing or malformed current name, or an empty version, rejects the record; previous is
    // checked only when given.
    if (!is_own_copy_file_name(record.current) || record.version.isEmpty())
        return std::nullopt;
    if (!record.previous.isEmpty() && !is_own_copy_file_name(record.previous))
        return std::nullopt;
    return record;
}

QByteArray own_copy_record_text(const OwnCopyRecord &record)
{
    QByteArray text =
        "current=" + record.current.toUtf8() + "\nversion=" + record.version.toUtf8() + '\n';
    if (!record.previous.isEmpty())
        text += "previous=" + record.previous.toUtf8() + '\n';
    return text;
}

std::optional<OwnCopyRecord> read_own_copy_record(const QString &folder)
{
    QFile file(QDir(folder).filePath(OWN_COPY_RECORD_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reading one byte past the limit tells a record of exactly MAX_RECORD_BYTES from a longer
    // one, which is refused.
    const QByteArray text = file.read(MAX_RECORD_BYTES + 1);
    if (text.size() > MAX_RECORD_BYTES || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return parse_own_copy_record(text);
}

std::optional<OwnYtdlp> find_own_ytdlp(const QString &folder)
{
    if (folder.isEmpty())
        return std::nullopt;
    const std::optional<OwnCopyRecord> record = read_own_copy_record(folder);
    if (!record)
        return std::nullopt;
    const QFileInfo file(QDir(folder).filePath(record->current));
    // isSymLink looks at the link itself while isFile and isExecutable follow it, so a link is
    // refused even when it leads to a runnable file.
    if (file.isSymLink() || !file.isFile() || !file.isExecutable())
        return std::nullopt;
    return OwnYtdlp{file.absoluteFilePath(), record->version};
}

bool is_check_due(const std::optional<QDateTime> &last_check, const QDateTime &now,
                  std::chrono::seconds interval)
{
    if (!last_check || !last_check->isValid())
        return true;
    // secsTo is negative when the last check lies after now; with a six-hour interval, a check
    // 21599 seconds ago is not due and one 21600 seconds ago is.
    const qint64 since = last_check->secsTo(now);
    return since < 0 || since >= interval.count();
}

std::optional<QDateTime> last_check_time(const QString &folder)
{
    const QFileInfo file(QDir(folder).filePath(LAST_CHECK_FILE));
    // A missing file means no check was made yet, which is_check_due counts as due.
    if (!file.exists())
        return std::nullopt;
    return file.lastModified();
}

} // namespace zelvo
