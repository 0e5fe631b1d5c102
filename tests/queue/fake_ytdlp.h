#pragma once

// Fake yt-dlp and FFmpeg for queue tests, and a collector for what a run posts.

#include "queue/download_queue.h"
#include "queue/updates.h"

#include <optional>

#include <QDir>
#include <QFile>
#include <QObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace zelvo_test {
using namespace zelvo;

// A /bin/sh yt-dlp whose behaviour is picked by the URL, the last argument:
//   ok-*        a download with CR-only progress redraws, CR LF and a last line without an end
//   exitN       prints one line and exits with N
//   forbidden   prints the error of an HTTP 403 and exits with 1
//   signal      kills itself with SIGKILL
//   badbytes    prints bytes that are not valid UTF-8
//   hang        prints its pid and sleeps until it is signalled
//   tree        starts a grandchild (sleep) as yt-dlp starts FFmpeg, prints both pids, waits
//   stubborn    like tree, but the grandchild ignores SIGTERM
//   orphan      starts a grandchild (sleep) with its output elsewhere, prints both pids, exits 0
//   holdpipe    the same, but the grandchild keeps the output pipe open
//   clean       prints "leftover <pid> <state>" for every fake process still running (Linux's
//               /proc), then "clean"
//   launcher    a launcher that waits for the real tool ("inner-hang"), as standalone builds do
//   ignoreterm  ignores SIGTERM, prints its pid and loops
//   stall       prints a progress redraw, then one that never gets its line end, and sleeps
//   noend       prints 300,000 bytes without a line end
//   print-fail  runs "act.sh" of the fake's folder if there is one, prints its "lines.txt" and
//               exits 1
//   print-hang  the same, then prints its pid and sleeps until it is signalled
//   waitfile    prints one line and exits 0 once the file "release" appears in the fake's folder
//   postprocess downloads, then merges until the file "release" appears, and exits 0
//   flood       prints the numbers 1 to 100000, one a line
// The impersonation question is answered yes, no (as yt-dlp 2023.03.04 does) or never.
// Every process id the fake ever had is written to "pids", so tests can check none is left.
class FakeYtdlp {
public:
    enum class Impersonation { Supported, Unsupported, Hangs };

    explicit FakeYtdlp(Impersonation impersonation = Impersonation::Supported)
    {
        QString answer;
        switch (impersonation) {
        case Impersonation::Supported:
            answer = QStringLiteral("exit 0");
            break;
        case Impersonation::Unsupported:
            answer = QStringLiteral("echo 'Usage: yt-dlp [OPTIONS] URL [URL...]' >&2; "
                                    "echo 'yt-dlp: error: no such option: --impersonate' >&2; "
                                    "exit 2");
            break;
        case Impersonation::Hangs:
            answer = QStringLiteral("exec sleep 1000");
            break;
        }
        QFile source(QFINDTESTDATA("fake-yt-dlp.sh"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray script = source.readAll();
        script.replace("@DIR@", dir.path().toUtf8()).replace("@ANSWER@", answer.toUtf8());
        write(QStringLiteral("yt-dlp"), script, true);
        write(QStringLiteral("ffmpeg"), "not run by the queue\n", false);
    }

    QString path() const { return dir.path(); }
    QString ytdlp() const { return dir.filePath(QStringLiteral("yt-dlp")); }
    QString ffmpeg() const { return dir.filePath(QStringLiteral("ffmpeg")); }
    ToolPaths tools() const { return {ytdlp(), ffmpeg()}; }

    // Lets every "waitfile" child end.
    void release() const
    {
        QFile(dir.filePath(QStringLiteral("release"))).open(QIODevice::WriteOnly);
    }

    QList<qint64> pids() const
    {
        QFile f(dir.filePath(QStringLiteral("pids")));
        QList<qint64> result;
        if (!f.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                result.append(line.trimmed().toLongLong());
        return result;
    }

    // Ids of fake processes that still exist, zombies included.
    QList<qint64> survivors() const
    {
        QList<qint64> alive;
        for (qint64 pid : pids())
            if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
                alive.append(pid);
        return alive;
    }

    void write(const QString &name, const QByteArray &content, bool executable) const
    {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            perms |= QFile::ExeOwner;
        QVERIFY(f.setPermissions(perms));
    }

private:
    QTemporaryDir dir;
};

inline DownloadTask task_for(const QString &url, const QString &dest)
{
    DownloadTask t;
    t.url = url;
    t.dest = dest;
    t.format = QStringLiteral("No recode (original)");
    t.res = QStringLiteral("Best available");
    t.src_summary = QStringLiteral("Unknown");
    t.target_summary = QStringLiteral("original, best");
    return t;
}

// What the GUI would show: both logs as text, every bar value and the number of resets.
class Logs : public QObject {
public:
    // Stands in `bars` for the bar turning busy.
    static constexpr double BUSY = -1;

    explicit Logs(UpdateChannel *channel)
    {
        connect(channel, &UpdateChannel::delivered, this, [this](const QList<Update> &batch) {
            ++batches;
            if (!first_kind && !batch.isEmpty())
                first_kind = batch.first().kind;
            for (const Update &u : batch) {
                switch (u.kind) {
                case Update::Kind::ProgressReset:
                    ++resets;
                    break;
                case Update::Kind::QueueStatus:
                    ++queue_status;
                    break;
                case Update::Kind::StatusText:
                    status += u.text;
                    break;
                case Update::Kind::DebugText:
                    debug += u.text;
                    break;
                case Update::Kind::Bar:
                    bars.append(u.value);
                    break;
                case Update::Kind::RunStarted:
                    ++runs_started;
                    break;
                case Update::Kind::BarBusy:
                    bars.append(BUSY);
                    break;
                case Update::Kind::TaskStates:
                    ++task_states;
                    break;
                case Update::Kind::UpdateMayHelp:
                    ++update_may_help;
                    break;
                }
            }
        });
    }

    void clear()
    {
        status.clear();
        debug.clear();
        bars.clear();
        resets = queue_status = runs_started = batches = task_states = update_may_help = 0;
        first_kind.reset();
    }

    QString status;
    QString debug;
    QList<double> bars;
    int resets = 0;
    int queue_status = 0;
    int runs_started = 0;
    int task_states = 0;
    int update_may_help = 0; // downloads that failed for a reason an update usually cures
    std::optional<Update::Kind> first_kind;
    int batches = 0;
};

inline constexpr int RUN_TIMEOUT_MS = 60'000;

// Starts a run and waits until it has finished; every update has been delivered by then.
inline bool run_to_end(DownloadQueue &queue)
{
    QSignalSpy finished(&queue, &DownloadQueue::run_finished);
    if (queue.start() != DownloadQueue::StartResult::Started)
        return false;
    return finished.wait(RUN_TIMEOUT_MS) || finished.count() > 0;
}

} // namespace zelvo_test
