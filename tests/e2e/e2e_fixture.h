#pragma once

// Shared pieces of the end-to-end tests: the real tools, media made by FFmpeg, a loopback web
// server and a few probes of files and processes.

#include "support/process_state.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QTemporaryDir;
class QThread;

namespace zelvo::e2e {

// The programs the tests drive. The yt-dlp under test is placed beside a stand-in for the
// program's folder as a link named "yt-dlp", the way a user places a standalone build beside the
// program; `ytdlp` is that link, the path the program finds and runs.
struct RealTools {
    QString ytdlp;
    QString ytdlp_file;    // the tool the link points to
    QString ytdlp_version; // what "--version" prints, e.g. "2023.03.04"
    QString app_dir;       // the folder that holds the link
    QString ffmpeg;
    QString ffprobe;
    std::shared_ptr<QTemporaryDir> app_dir_owner;
};

// The variable that names the yt-dlp under test; each ctest entry sets it to one generation.
// Unset, the yt-dlp on the search path is taken.
inline constexpr char YTDLP_VARIABLE[] = "ZELVO_E2E_YTDLP";

// The tools (FFmpeg and ffprobe from the search path), or a message naming every one that is
// missing or does not run.
struct ToolSearch {
    std::optional<RealTools> tools;
    QString missing_message;
};
ToolSearch find_real_tools();

// Whether the tool is of the current generation (2024 and later: "--impersonate", the warning
// about its age) rather than Debian 12's 2023.03.04.
bool is_current_generation(const RealTools &tools);

// The warning a current yt-dlp prints on standard error at every start once its release is more
// than 90 days old (unless "--no-warnings"), as the lines it writes; empty when none is due.
QString expected_age_warning(const RealTools &tools);

// Removes proxy settings from the environment, so that yt-dlp talks to the loopback server
// directly.
void keep_off_proxies();

struct RunResult {
    bool started = false;
    bool finished = false; // false when it was killed at the time limit
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program from an argument list and waits for it, killing it at the limit.
RunResult run_program(const QString &program, const QStringList &args,
                      std::chrono::milliseconds limit = std::chrono::seconds(60));

// The media the server offers, as paths relative to the media folder.
struct Media {
    QString folder;
    QString clip = QStringLiteral("clip.mp4");              // 640x360 H.264 + AAC, 6 s
    QString manifest = QStringLiteral("dash/manifest.mpd"); // 1280x720 and 640x360 video, audio
};

// Makes the media in `folder`; on failure the message says what went wrong.
std::optional<Media> make_media(const QString &ffmpeg, const QString &folder, QString *error);

// Files that a DASH manifest names (initialisation and media segments of every representation)
// and that do not exist beside it. An unreadable manifest or an unknown template identifier is
// reported through `error`.
QStringList missing_dash_files(const QString &manifest_path, QString *error);

struct MediaFacts {
    QString format_name; // ffprobe's container name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    int width = 0;
    int height = 0; // of the first video stream; 0 without one
    bool has_video = false;
    bool has_audio = false;
    double duration = 0; // of the whole file, in seconds
};
std::optional<MediaFacts> probe_media(const QString &ffprobe, const QString &file, QString *error);

inline const QString MP4_FORMAT_NAME = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
inline const QString MKV_FORMAT_NAME = QStringLiteral("matroska,webm");

// Makes `name` in `folder`: 1280x720 H.264 + AAC of `seconds`, large enough that re-encoding it
// keeps FFmpeg busy for a few seconds.
bool make_long_clip(const QString &ffmpeg, const QString &folder, const QString &name, int seconds,
                    QString *error);

// Names of the regular files under `folder`, relative to it, sorted.
QStringList files_below(const QString &folder);

// Children of this test process whose command name is `comm` (Linux /proc). yt-dlp names
// itself "yt-dlp" at start, whatever interpreter runs it.
QList<qint64> child_processes(const QString &comm);

// Every process below `ancestor` (children, their children, ...), by the parent ids in /proc.
QList<qint64> descendant_processes(qint64 ancestor);

// Every process whose process group id is `pgid`.
QList<qint64> process_group_members(qint64 pgid);

// The command name of a process (what /proc/<pid>/stat shows in brackets); empty when it is gone.
QString process_name(qint64 pid);

// The command line of a process; empty when it is gone.
QStringList process_arguments(qint64 pid);

// Processor time the process has used so far (user + system, in clock ticks); -1 when gone.
qint64 processor_ticks(qint64 pid);
using zelvo_test::process_exists;
using zelvo_test::process_state;

class HttpListener;

// An HTTP/1.1 file server on 127.0.0.1 with a free port, running in its own thread. It answers
// GET and HEAD with Content-Type, Content-Length and single byte ranges, 404 for missing files,
// and closes each connection after its answer. Paths under "/slow/" name the same files but are
// sent at `slow_bytes_per_second`.
class HttpServer {
public:
    HttpServer(QString root, qint64 slow_bytes_per_second);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    bool listening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    QString url(const QString &relative_path) const;
    QString slow_url(const QString &relative_path) const;

    // "METHOD /path" of every request so far, in arrival order.
    QStringList requests() const;

    struct Shared {
        QString root;
        qint64 slow_rate = 0;
        mutable QMutex mutex;
        QStringList requests;
    };

private:
    std::shared_ptr<Shared> shared_;
    QThread *thread_ = nullptr;
    HttpListener *listener_ = nullptr;
    quint16 port_ = 0;
};

} // namespace zelvo::e2e
