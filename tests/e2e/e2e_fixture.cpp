/*
 * Supports end-to-end tests against the real yt-dlp and ffmpeg: finding the tools, generating
 * synthetic media and a DASH presentation with ffmpeg, checking and probing the results, reading
 * Linux processes from /proc, and serving files over local HTTP. The HTTP server runs a QTcpServer
 * in its own thread; each Connection parses one request, answers it with an optional byte range
 * and optional throttling, then closes. Request lines go into a mutex-guarded Shared object that
 * the test thread reads through requests(). The process helpers take a fresh /proc snapshot on
 * each call.
 */
#include "e2e/e2e_fixture.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

#include <unistd.h>

namespace zelvo::e2e {

// yt-dlp comes from the variable named by YTDLP_VARIABLE or else from PATH; ffmpeg and ffprobe
// always come from PATH. Any failure is returned as missing_message with search.tools left unset.
ToolSearch find_real_tools()
{
    ToolSearch search;
    RealTools tools;
    QStringList missing;
    // Each failed lookup is appended to missing, so one message names every absent tool at once.
    const auto find = [&missing](const char *name) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (path.isEmpty())
            missing << QString::fromLatin1(name);
        return path;
    };
    const QString chosen = qEnvironmentVariable(YTDLP_VARIABLE);
    if (chosen.isEmpty()) {
        tools.ytdlp_file = find("yt-dlp");
    } else {
        const QFileInfo file(chosen);
        if (file.isFile() && file.isExecutable())
            tools.ytdlp_file = file.absoluteFilePath();
        else
            missing << QStringLiteral("yt-dlp (no executable file at %1)").arg(chosen);
    }
    tools.ffmpeg = find("ffmpeg");
    tools.ffprobe = find("ffprobe");
    const QString skip = QStringLiteral("end-to-end tests need the real tools; ");
    if (!missing.isEmpty()) {
        search.missing_message =
            skip + QStringLiteral("not found: %1").arg(missing.join(QStringLiteral(", ")));
        return search;
    }

    // A file that is there but does not run (the current build needs python3) counts as missing.
    const RunResult version = run_program(tools.ytdlp_file, {QStringLiteral("--version")});
    if (!version.finished || version.exit_code != 0) {
        search.missing_message = skip + QStringLiteral("%1 --version did not work (exit %2): %3")
                                            .arg(tools.ytdlp_file)
                                            .arg(version.exit_code)
                                            .arg(QString::fromLocal8Bit(version.err).trimmed());
        return search;
    }
    tools.ytdlp_version = QString::fromLocal8Bit(version.out).trimmed();

    // The QTemporaryDir is held through a shared_ptr so every copy of RealTools keeps the folder,
    // and the link inside it, alive until the last copy goes.
    tools.app_dir_owner = std::make_shared<QTemporaryDir>();
    if (!tools.app_dir_owner->isValid())
        qFatal("cannot make a folder for the yt-dlp link");
    tools.app_dir = tools.app_dir_owner->path();
    // The link gives the chosen file the name yt-dlp inside a private folder whatever it was
    // called; app_dir is that folder.
    tools.ytdlp = QDir(tools.app_dir).filePath(QStringLiteral("yt-dlp"));
    if (!QFile::link(tools.ytdlp_file, tools.ytdlp))
        qFatal("cannot link %s to %s", qPrintable(tools.ytdlp), qPrintable(tools.ytdlp_file));
    search.tools = tools;
    return search;
}

// A string comparison, not a numeric one: "2024.03.10" is >= "2024" because it shares the prefix
// and is longer, while "2023.12.30" is smaller.
bool is_current_generation(const RealTools &tools)
{
    return tools.ytdlp_version >= QLatin1String("2024");
}

// Builds the warning text expected when the tool's release date is more than 90 days before today,
// or an empty string when none is expected.
QString expected_age_warning(const RealTools &tools)
{
    if (!is_current_generation(tools))
        return {};
    // Only the first ten characters are parsed, so text after the date does not matter; a date
    // that does not parse means no warning is expected.
    const QDate release =
        QDate::fromString(tools.ytdlp_version.left(10), QStringLiteral("yyyy.MM.dd"));
    if (!release.isValid() || release.daysTo(QDate::currentDate()) <= 90)
        return {};
    return QStringLiteral(
               "WARNING: Your yt-dlp version (%1) is older than 90 days!\n"
               "         It is strongly recommended to always use the latest version.\n"
               "         Run \"yt-dlp --update\" or \"yt-dlp -U\" to update.\n"
               "         To suppress this warning, add --no-update to your command/config.\n")
        .arg(tools.ytdlp_version);
}

// Both spellings of each proxy variable are removed from this process's environment, so child
// processes started afterwards inherit none of them.
void keep_off_proxies()
{
    for (const char *name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        qunsetenv(name);
}

// Runs a program with stdin closed and collects both output streams. started stays false if it
// never launched; finished stays false on a crash or on timeout, where the process is killed and
// its partial output kept; exit_code is read only after a normal wait.
RunResult run_program(const QString &program, const QStringList &args,
                      std::chrono::milliseconds limit)
{
    RunResult result;
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted())
        return result;
    result.started = true;
    // With stdin closed, a program that reads input sees end of file at once instead of blocking
    // until the limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(static_cast<int>(limit.count()))) {
        process.kill();
        process.waitForFinished();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exit_code = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

namespace {

// The prepended options drop the banner, stdin reading and non-error logging, and allow
// overwriting outputs; on failure *error holds the full command line and stderr.
bool run_ffmpeg(const QString &ffmpeg, const QStringList &args, QString *error)
{
    QStringList all{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                    QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")};
    all += args;
    const RunResult run = run_program(ffmpeg, all);
    if (run.started && run.finished && run.exit_code == 0)
        return true;
    *error = QStringLiteral("ffmpeg %1 failed (exit %2): %3")
                 .arg(all.join(QLatin1Char(' ')))
                 .arg(run.exit_code)
                 .arg(QString::fromLocal8Bit(run.err));
    return false;
}

// Synthetic picture and tone; the encoder settings keep generation well under a second.
QStringList lavfi_inputs(const QString &size, int seconds)
{
    return {QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=%1:rate=25:duration=%2").arg(size).arg(seconds),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)};
}

} // namespace

// Writes a 6 s 640x360 MP4 at media.clip and a 4 s DASH presentation at media.manifest, then
// checks that every file the manifest names exists. On any failure *error is set and nullopt
// returned.
std::optional<Media> make_media(const QString &ffmpeg, const QString &folder, QString *error)
{
    Media media;
    media.folder = folder;
    const QDir dir(folder);
    // mkpath also succeeds on an existing folder, and -y lets ffmpeg overwrite, so the same folder
    // can be filled again.
    if (!dir.mkpath(QStringLiteral("dash"))) {
        *error = QStringLiteral("cannot create %1/dash").arg(folder);
        return std::nullopt;
    }

    QStringList clip = lavfi_inputs(QStringLiteral("640x360"), 6);
    clip += {QStringLiteral("-c:v"),      QStringLiteral("libx264"),   QStringLiteral("-preset"),
             QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),  QStringLiteral("yuv420p"),
             QStringLiteral("-b:v"),      QStringLiteral("200k"),      QStringLiteral("-c:a"),
             QStringLiteral("aac"),       QStringLiteral("-b:a"),      QStringLiteral("64k"),
             QStringLiteral("-shortest"), QStringLiteral("-movflags"), QStringLiteral("+faststart"),
             dir.filePath(media.clip)};
    if (!run_ffmpeg(ffmpeg, clip, error))
        return std::nullopt;

    // Two video representations and one audio representation, each cut into 2 s segments, so
    // that a height limit picks a different video stream and "bestvideo+bestaudio" merges.
    QStringList dash = lavfi_inputs(QStringLiteral("1280x720"), 4);
    // The video input is mapped twice to give two representations, 1280x720 at 300k and 640x360 at
    // 120k. A keyframe every 50 frames at 25 fps with scene-cut keyframes off puts one every 2 s,
    // in step with the 2 s segments.
    dash += {QStringLiteral("-map"),
             QStringLiteral("0:v"),
             QStringLiteral("-map"),
             QStringLiteral("0:v"),
             QStringLiteral("-map"),
             QStringLiteral("1:a"),
             QStringLiteral("-c:v"),
             QStringLiteral("libx264"),
             QStringLiteral("-preset"),
             QStringLiteral("ultrafast"),
             QStringLiteral("-pix_fmt"),
             QStringLiteral("yuv420p"),
             QStringLiteral("-g"),
             QStringLiteral("50"),
             QStringLiteral("-keyint_min"),
             QStringLiteral("50"),
             QStringLiteral("-sc_threshold"),
             QStringLiteral("0"),
             QStringLiteral("-s:v:0"),
             QStringLiteral("1280x720"),
             QStringLiteral("-b:v:0"),
             QStringLiteral("300k"),
             QStringLiteral("-s:v:1"),
             QStringLiteral("640x360"),
             QStringLiteral("-b:v:1"),
             QStringLiteral("120k"),
             QStringLiteral("-c:a"),
             QStringLiteral("aac"),
             QStringLiteral("-b:a"),
             QStringLiteral("64k"),
             QStringLiteral("-f"),
             QStringLiteral("dash"),
             QStringLiteral("-seg_duration"),
             QStringLiteral("2"),
             QStringLiteral("-adaptation_sets"),
             QStringLiteral("id=0,streams=v id=1,streams=a"),
             dir.filePath(media.manifest)};
    if (!run_ffmpeg(ffmpeg, dash, error))
        return std::nullopt;

    // missing_dash_files clears *error first, so a non-empty error afterwards means the manifest
    // could not be read or understood.
    const QStringList missing = missing_dash_files(dir.filePath(media.manifest), error);
    if (!error->isEmpty())
        return std::nullopt;
    if (!missing.isEmpty()) {
        *error = QStringLiteral("the manifest names files that ffmpeg did not write: %1")
                     .arg(missing.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    return media;
}

namespace {

// Expands the identifiers of a SegmentTemplate attribute ($RepresentationID$, $Number$,
// $Number%05d$, $Time$, $$).
std::optional<QString> expand_template(const QString &pattern, const QString &rep_id, qint64 number,
                                       qint64 time)
{
    // Group 1 is the identifier name, group 3 the optional zero-pad width; "$$" gives an empty
    // name and becomes a literal "$". For example "seg-$RepresentationID$-$Number%05d$.m4s" with
    // id "1" and number 7 becomes "seg-1-00007.m4s". Any other name makes the whole expansion
    // fail.
    static const QRegularExpression ident(QStringLiteral("\\$(\\w*)(%0(\\d+)d)?\\$"));
    QString out;
    qsizetype last = 0;
    auto it = ident.globalMatch(pattern);
    while (it.hasNext()) {
        const auto m = it.next();
        // Text between identifiers is copied unchanged; last marks where the previous match ended.
        out += pattern.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString name = m.captured(1);
        const int width = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
        if (name.isEmpty())
            out += QLatin1Char('$');
        else if (name == QLatin1String("RepresentationID"))
            out += rep_id;
        else if (name == QLatin1String("Number"))
            out += QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
        else if (name == QLatin1String("Time"))
            out += QStringLiteral("%1").arg(time, width, 10, QLatin1Char('0'));
        else
            return std::nullopt;
    }
    out += pattern.mid(last);
    return out;
}

} // namespace

// Same encoding as the clip in make_media but 1280x720 at 1000k and of the given length, so the
// file grows with seconds.
bool make_long_clip(const QString &ffmpeg, const QString &folder, const QString &name, int seconds,
                    QString *error)
{
    QStringList clip = lavfi_inputs(QStringLiteral("1280x720"), seconds);
    clip += {QStringLiteral("-c:v"),      QStringLiteral("libx264"),   QStringLiteral("-preset"),
             QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),  QStringLiteral("yuv420p"),
             QStringLiteral("-b:v"),      QStringLiteral("1000k"),     QStringLiteral("-c:a"),
             QStringLiteral("aac"),       QStringLiteral("-b:a"),      QStringLiteral("64k"),
             QStringLiteral("-shortest"), QStringLiteral("-movflags"), QStringLiteral("+faststart"),
             QDir(folder).filePath(name)};
    return run_ffmpeg(ffmpeg, clip, error);
}

// Reads the manifest in document order and, for each SegmentTemplate, expands its initialization
// name and one media name per segment of its timeline, returning the names with no file beside the
// manifest. Templates use the id of the most recent Representation. *error is set for an
// unreadable file, an unknown identifier, an XML error or a manifest that names nothing.
QStringList missing_dash_files(const QString &manifest_path, QString *error)
{
    error->clear();
    QFile file(manifest_path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(manifest_path);
        return {};
    }
    const QDir base = QFileInfo(manifest_path).absoluteDir();
    QStringList named;
    QStringList missing;
    QXmlStreamReader xml(&file);
    QString rep_id;
    QString init_pattern;
    QString media_pattern;
    // Each SegmentTemplate resets number to startNumber (1 when absent) and time to 0; every S
    // element then advances both, so numbering continues across the S elements of one template.
    qint64 number = 1;
    qint64 time = 0;
    const auto name_file = [&](const std::optional<QString> &name) {
        if (!name) {
            *error = QStringLiteral("unknown template identifier in %1").arg(manifest_path);
            return;
        }
        named << *name;
        if (!QFileInfo(base.filePath(*name)).isFile())
            missing << *name;
    };
    while (!xml.atEnd() && error->isEmpty()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto attrs = xml.attributes();
        if (xml.name() == QLatin1String("Representation")) {
            rep_id = attrs.value(QLatin1String("id")).toString();
        } else if (xml.name() == QLatin1String("SegmentTemplate")) {
            init_pattern = attrs.value(QLatin1String("initialization")).toString();
            media_pattern = attrs.value(QLatin1String("media")).toString();
            const auto start = attrs.value(QLatin1String("startNumber"));
            number = start.isEmpty() ? 1 : start.toLongLong();
            time = 0;
            if (!init_pattern.isEmpty())
                name_file(expand_template(init_pattern, rep_id, number, time));
        } else if (xml.name() == QLatin1String("S")) {
            if (attrs.hasAttribute(QLatin1String("t")))
                time = attrs.value(QLatin1String("t")).toLongLong();
            const qint64 duration = attrs.value(QLatin1String("d")).toLongLong();
            const qint64 repeats = attrs.value(QLatin1String("r")).toLongLong();
            for (qint64 i = 0; i <= repeats && error->isEmpty(); ++i) {
                name_file(expand_template(media_pattern, rep_id, number, time));
                ++number;
                time += duration;
            }
        }
    }
    if (error->isEmpty() && xml.hasError())
        *error = QStringLiteral("bad manifest %1: %2").arg(manifest_path, xml.errorString());
    if (error->isEmpty() && named.isEmpty())
        *error = QStringLiteral("the manifest %1 names no segments").arg(manifest_path);
    return missing;
}

// Runs ffprobe with JSON output and keeps the container format name, the duration, the size of the
// first video stream and whether any audio stream exists. Output that is not a JSON object yields
// an empty root, so the facts keep their defaults.
std::optional<MediaFacts> probe_media(const QString &ffprobe, const QString &file, QString *error)
{
    const RunResult run = run_program(
        ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                  QStringLiteral("json"), QStringLiteral("-show_format"),
                  QStringLiteral("-show_streams"), file});
    if (!run.started || !run.finished || run.exit_code != 0) {
        *error = QStringLiteral("ffprobe %1 failed (exit %2): %3")
                     .arg(file)
                     .arg(run.exit_code)
                     .arg(QString::fromLocal8Bit(run.err));
        return std::nullopt;
    }
    const QJsonObject root = QJsonDocument::fromJson(run.out).object();
    MediaFacts facts;
    const QJsonObject format = root.value(QLatin1String("format")).toObject();
    facts.format_name = format.value(QLatin1String("format_name")).toString();
    // ffprobe writes numbers as text.
    facts.duration = format.value(QLatin1String("duration")).toString().toDouble();
    for (const QJsonValue &v : root.value(QLatin1String("streams")).toArray()) {
        const QJsonObject stream = v.toObject();
        const QString type = stream.value(QLatin1String("codec_type")).toString();
        if (type == QLatin1String("video") && !facts.has_video) {
            facts.has_video = true;
            facts.width = stream.value(QLatin1String("width")).toInt();
            facts.height = stream.value(QLatin1String("height")).toInt();
        } else if (type == QLatin1String("audio")) {
            facts.has_audio = true;
        }
    }
    return facts;
}

// Every file under folder, hidden ones and those in subfolders included, as paths relative to
// folder; directories are not listed, and the sort makes the order independent of the file system.
QStringList files_below(const QString &folder)
{
    QStringList names;
    const QDir dir(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << dir.relativeFilePath(it.next());
    names.sort();
    return names;
}

namespace {

// The fields of /proc/<pid>/stat after the command name, which may itself hold blanks.
std::optional<QList<QByteArray>> stat_fields(qint64 pid, QByteArray *comm = nullptr)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The name is cut between the first '(' and the last ')', so a name with blanks or ')' still
    // parses. The rest starts two bytes after ')', past the blank: "123 (a b) S 1 ..." gives comm
    // "a b" and fields "S", "1", and so on.
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    if (comm)
        *comm = text.mid(open + 1, close - open - 1);
    return text.mid(close + 2).trimmed().split(' ');
}

} // namespace

namespace {

// One process from a /proc snapshot: its id, its parent's id, its process group id and its command
// name.
struct ProcessEntry {
    qint64 pid = 0;
    qint64 parent = 0;
    qint64 group = 0;
    QString name;
};

// Every process /proc shows now.
QList<ProcessEntry> all_processes()
{
    QList<ProcessEntry> entries;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &name : names) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        // Only numeric entries of /proc are processes; one that exits between the listing and the
        // read of its stat is skipped.
        if (!numeric)
            continue;
        QByteArray comm;
        const auto fields = stat_fields(pid, &comm);
        // Field 0 is the state, field 1 the parent's id, field 2 the process group id.
        if (fields && fields->size() > 2)
            entries.append({pid, fields->at(1).toLongLong(), fields->at(2).toLongLong(),
                            QString::fromLocal8Bit(comm)});
    }
    return entries;
}

} // namespace

// Direct children of the test process whose command name equals comm exactly; grandchildren are
// not included.
QList<qint64> child_processes(const QString &comm)
{
    QList<qint64> pids;
    const qint64 self = getpid();
    for (const ProcessEntry &entry : all_processes())
        if (entry.parent == self && entry.name == comm)
            pids << entry.pid;
    return pids;
}

// A breadth-first walk over one snapshot; found doubles as the visited set, so no pid is queued
// twice. The ancestor itself is not in the result, and an unknown ancestor gives an empty list.
QList<qint64> descendant_processes(qint64 ancestor)
{
    const QList<ProcessEntry> entries = all_processes();
    QList<qint64> found;
    QList<qint64> parents{ancestor};
    while (!parents.isEmpty()) {
        const qint64 parent = parents.takeFirst();
        for (const ProcessEntry &entry : entries)
            if (entry.parent == parent && !found.contains(entry.pid)) {
                found << entry.pid;
                parents << entry.pid;
            }
    }
    return found;
}

// Includes the group leader, whose pid equals pgid.
QList<qint64> process_group_members(qint64 pgid)
{
    QList<qint64> pids;
    for (const ProcessEntry &entry : all_processes())
        if (entry.group == pgid)
            pids << entry.pid;
    return pids;
}

// Empty when the process has gone or its stat cannot be parsed.
QString process_name(qint64 pid)
{
    QByteArray comm;
    return stat_fields(pid, &comm) ? QString::fromLocal8Bit(comm) : QString();
}

// cmdline separates arguments with NUL bytes; empty pieces, including the one after the final NUL,
// are dropped.
QStringList process_arguments(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    for (const QByteArray &arg : file.readAll().split('\0'))
        if (!arg.isEmpty())
            args << QString::fromLocal8Bit(arg);
    return args;
}

qint64 processor_ticks(qint64 pid)
{
    // Fields 11 and 12 after the name: utime and stime.
    const auto fields = stat_fields(pid);
    // -1 when the process has gone or the line is too short; otherwise user plus system time in
    // clock ticks.
    if (!fields || fields->size() <= 12)
        return -1;
    return fields->at(11).toLongLong() + fields->at(12).toLongLong();
}

// ---------------------------------------------------------------------------------------------
// The web server. Every object below lives in the server's thread.

namespace {

// Only the suffix decides, case-insensitively; anything unknown is served as
// application/octet-stream.
QByteArray content_type(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mp4"))
        return "video/mp4";
    if (suffix == QLatin1String("m4a"))
        return "audio/mp4";
    if (suffix == QLatin1String("m4s"))
        return "video/iso.segment";
    if (suffix == QLatin1String("mpd"))
        return "application/dash+xml";
    if (suffix == QLatin1String("html"))
        return "text/html; charset=utf-8";
    return "application/octet-stream";
}

// Answers exactly one HTTP request on one socket and then closes it. It takes ownership of the
// socket and deletes itself after a disconnect or a socket error. Bodies are written at once or,
// for /slow/ paths, in timed slices.
class Connection : public QObject {
public:
    Connection(QTcpSocket *socket, std::shared_ptr<HttpServer::Shared> shared, QObject *parent)
        : QObject(parent)
        , socket_(socket)
        , shared_(std::move(shared))
    {
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { on_ready_read(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
        connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
            // A client that goes away mid-answer (the extractor reads only the headers, a
            // stopped download drops its connection) is normal here.
            timer_.stop();
            socket_->abort();
            deleteLater();
        });
        connect(&timer_, &QTimer::timeout, this, [this] { send_slice(); });
    }

private:
    // Bytes are collected until the blank line that ends the headers; any request body and
    // anything after the first request are ignored because answered_ stays set. A header block
    // past 64 KiB with no end gets 431.
    void on_ready_read()
    {
        if (answered_)
            return;
        request_ += socket_->readAll();
        const qsizetype end = request_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (request_.size() > 64 * 1024)
                respond_status(431, "Request Header Fields Too Large");
            return;
        }
        answered_ = true;
        handle(request_.left(end));
    }

    void handle(const QByteArray &head)
    {
        // Lines are split on '\n' and trimmed, so requests with CRLF or bare LF endings both
        // parse.
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> request_line = lines.first().trimmed().split(' ');
        if (request_line.size() != 3) {
            respond_status(400, "Bad Request");
            return;
        }
        const QByteArray method = request_line[0];
        head_only_ = method == "HEAD";
        QByteArray target = request_line[1];
        {
            QMutexLocker lock(&shared_->mutex);
            // Every well-formed request line is recorded, including methods answered with 501.
            shared_->requests << QString::fromLatin1(method + ' ' + target);
        }
        if (method != "GET" && method != "HEAD") {
            respond_status(501, "Not Implemented");
            return;
        }
        QByteArray range;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Header names are compared case-insensitively; when several Range headers come, the
            // last one wins.
            if (colon > 0 && line.left(colon).trimmed().toLower() == "range")
                range = line.mid(colon + 1).trimmed();
        }

        // The query is dropped before decoding, so "/a.mp4?x=1" serves a.mp4.
        const qsizetype query = target.indexOf('?');
        if (query >= 0)
            target.truncate(query);
        QString path = QUrl::fromPercentEncoding(target);
        const QString slow_prefix = QStringLiteral("/slow/");
        // "/slow/a.mp4" keeps its leading slash and becomes "/a.mp4", and this connection takes
        // the shared slow rate.
        if (path.startsWith(slow_prefix)) {
            rate_ = shared_->slow_rate;
            path = path.mid(slow_prefix.size() - 1);
        }
        const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Relative targets, the bare root and any path with a ".." segment after decoding get 404.
        if (!path.startsWith(QLatin1Char('/')) || segments.contains(QStringLiteral("..")) ||
            segments.isEmpty()) {
            respond_status(404, "Not Found");
            return;
        }
        const QString file_path = QDir(shared_->root).filePath(segments.join(QLatin1Char('/')));
        QFile file(file_path);
        if (!QFileInfo(file_path).isFile() || !file.open(QIODevice::ReadOnly)) {
            respond_status(404, "Not Found");
            return;
        }
        const QByteArray data = file.readAll();
        const qint64 total = data.size();
        qint64 first = 0;
        qint64 last = total - 1;
        bool partial = false;
        if (!range.isEmpty()) {
            static const QRegularExpression range_re(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
            const auto m = range_re.match(QString::fromLatin1(range));
            if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty())) {
                respond_status(416, "Range Not Satisfiable", total);
                return;
            }
            if (m.captured(1).isEmpty()) { // the last N bytes
                first = qMax<qint64>(0, total - m.captured(2).toLongLong());
            } else {
                first = m.captured(1).toLongLong();
                if (!m.captured(2).isEmpty())
                    last = qMin(last, m.captured(2).toLongLong());
            }
            if (first >= total || first > last) {
                respond_status(416, "Range Not Satisfiable", total);
                return;
            }
            partial = true;
        }
        // For HEAD the status line and headers still describe the full answer; only the body is
        // dropped.
        body_ = data.mid(first, last - first + 1);
        QByteArray header = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        header += "Content-Type: " + content_type(file_path) + "\r\n";
        header += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n";
        header += "Accept-Ranges: bytes\r\n";
        if (partial)
            header += "Content-Range: bytes " + QByteArray::number(first) + '-' +
                      QByteArray::number(last) + '/' + QByteArray::number(total) + "\r\n";
        header += "Connection: close\r\n\r\n";
        socket_->write(header);
        if (head_only_)
            body_.clear();
        start_body();
    }

    // Error answers carry the reason as a short text body, except 416, which has none; rate_ is
    // reset so they are never throttled.
    void respond_status(int code, const QByteArray &reason, qint64 total_for_range = -1)
    {
        answered_ = true;
        body_ = code == 416 ? QByteArray() : reason + '\n';
        QByteArray header = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n";
        header += "Content-Type: text/plain\r\n";
        header += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n";
        if (total_for_range >= 0)
            header += "Content-Range: bytes */" + QByteArray::number(total_for_range) + "\r\n";
        header += "Connection: close\r\n\r\n";
        socket_->write(header);
        if (head_only_)
            body_.clear();
        rate_ = 0;
        start_body();
    }

    // An unthrottled or empty body goes out in one write, followed by the close; otherwise the
    // first slice is sent at once and the timer sends the rest.
    void start_body()
    {
        if (rate_ <= 0 || body_.isEmpty()) {
            socket_->write(body_);
            body_.clear();
            socket_->disconnectFromHost();
            return;
        }
        timer_.start(std::chrono::milliseconds(TICK_MS));
        send_slice();
    }

    void send_slice()
    {
        // Nothing more is queued while the last slice still waits for the kernel, so a client
        // that stops reading does not make the server run ahead of the rate.
        if (socket_->bytesToWrite() > 0)
            return;
        // At 20000 bytes per second one 50 ms tick sends 20000 * 50 / 1000 = 1000 bytes; very low
        // rates still send one byte per tick.
        const qint64 slice = qMax<qint64>(1, rate_ * TICK_MS / 1000);
        socket_->write(body_.left(slice));
        body_.remove(0, qMin<qint64>(slice, body_.size()));
        if (body_.isEmpty()) {
            timer_.stop();
            socket_->disconnectFromHost();
        }
    }

    static constexpr qint64 TICK_MS = 50;

    QTcpSocket *socket_;
    std::shared_ptr<HttpServer::Shared> shared_;
    QByteArray request_;
    QByteArray body_;
    QTimer timer_;
    qint64 rate_ = 0;
    bool answered_ = false;
    bool head_only_ = false;
};

} // namespace

// Owns the QTcpServer and, as their parent, every Connection; once moved to the server thread, all
// sockets are handled there.
class HttpListener : public QObject {
public:
    explicit HttpListener(std::shared_ptr<HttpServer::Shared> shared)
        : shared_(std::move(shared))
    {
    }

    quint16 listen()
    {
        server_ = new QTcpServer(this);
        connect(server_, &QTcpServer::newConnection, this, [this] {
            // All pending connections are drained on each signal; parenting each Connection to the
            // listener lets shut_down reach it.
            while (QTcpSocket *socket = server_->nextPendingConnection())
                new Connection(socket, shared_, this);
        });
        // Port 0 lets the system choose a free loopback port; 0 is returned when listening fails.
        if (!server_->listen(QHostAddress::LocalHost, 0))
            return 0;
        return server_->serverPort();
    }

    // Deletes the server and any open connections inside the server thread, where they live; it
    // must run before that thread stops.
    void shut_down() { qDeleteAll(children()); }

private:
    std::shared_ptr<HttpServer::Shared> shared_;
    QTcpServer *server_ = nullptr;
};

// The listener is moved to a new thread and asked to listen through a blocking call, so port_ is
// set once the constructor returns. A slow rate of 0 or less leaves /slow/ paths unthrottled.
HttpServer::HttpServer(QString root, qint64 slow_bytes_per_second)
    : shared_(std::make_shared<Shared>())
{
    shared_->root = std::move(root);
    shared_->slow_rate = slow_bytes_per_second;
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("e2e http server"));
    listener_ = new HttpListener(shared_);
    listener_->moveToThread(thread_);
    thread_->start();
    QMetaObject::invokeMethod(
        listener_, [this] { port_ = listener_->listen(); }, Qt::BlockingQueuedConnection);
}

// The order matters: server and connections are deleted in their own thread first, the thread is
// then stopped and joined, and only then is the listener deleted here.
HttpServer::~HttpServer()
{
    QMetaObject::invokeMethod(
        listener_, [this] { listener_->shut_down(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete listener_;
    delete thread_;
}

QString HttpServer::url(const QString &relative_path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(relative_path);
}

QString HttpServer::slow_url(const QString &relative_path) const
{
    return url(QStringLiteral("slow/") + relative_path);
}

// Returns a copy taken under the mutex, so the server thread can keep appending while the caller
// reads.
QStringList HttpServer::requests() const
{
    QMutexLocker lock(&shared_->mutex);
    return shared_->requests;
}

} // namespace zelvo::e2e
