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

class QThread;

namespace zelvo::e2e {

// Full paths of the three programs the tests drive.
struct RealTools {
    QString ytdlp;
    QString ffmpeg;
    QString ffprobe;
};

// The tools found on the search path, or a message naming every one that is missing.
struct ToolSearch {
    std::optional<RealTools> tools;
    QString missing_message;
};
ToolSearch find_real_tools();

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
};
std::optional<MediaFacts> probe_media(const QString &ffprobe, const QString &file, QString *error);

inline const QString MP4_FORMAT_NAME = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2");
inline const QString MKV_FORMAT_NAME = QStringLiteral("matroska,webm");

// Names of the regular files under `folder`, relative to it, sorted.
QStringList files_below(const QString &folder);

// Children of this test process whose command name is `comm` (Linux /proc).
QList<qint64> child_processes(const QString &comm);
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
