// Memory of a download whose output outruns the window: a fake yt-dlp writes a large amount as
// fast as it can while the receiving side is slow. What the program holds in flight (pipe,
// splitter, channel) must stay bounded; the receiver here drops what it gets, so the growth of
// resident memory is the program's own buffering.

#include "common/bench_common.h"
#include "queue/download_output.h"
#include "queue/download_queue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>

using namespace zelvo;
using namespace zelvo::bench;

namespace {

struct Result {
    double seconds = 0;
    double peak_growth_mb = 0;
    qint64 received_mb = 0;
    bool ok = false;
};

bool write_tool(const QString &path, const QByteArray &body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(body);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

Result run_flood(const QString &mode, qint64 megabytes, int delay_us)
{
    QTemporaryDir dir;
    const QString ytdlp = dir.filePath(QStringLiteral("yt-dlp"));
    const QString ffmpeg = dir.filePath(QStringLiteral("ffmpeg"));
    // Answers the impersonation question with no and the version question; then floods.
    const QByteArray script =
        QByteArrayLiteral(
            "#!/bin/sh\ncase \" $* \" in *\" --list-impersonate-targets \"*) exit 1 ;; "
            "*\" --version \"*) echo 2026.08.19; exit 0 ;; esac\n") +
        (mode == QLatin1String("noend")
             ? QByteArrayLiteral("head -c ") + QByteArray::number(megabytes << 20) +
                   QByteArrayLiteral(" /dev/zero | tr '\\0' x\n")
             : QByteArrayLiteral("yes '[download]  42.5% of 10.00MiB at  1.00MiB/s ETA 00:05 "
                                 "................................................' | head -c ") +
                   QByteArray::number(megabytes << 20) + QByteArrayLiteral("\n"));
    Result result;
    if (!write_tool(ytdlp, script) || !write_tool(ffmpeg, "#!/bin/sh\n"))
        return result;

    DownloadQueue queue(ToolPaths{ytdlp, ffmpeg}, system_process_control());
    qint64 received = 0;
    QObject::connect(queue.channel(), &UpdateChannel::delivered, &queue,
                     [&](const QList<Update> &batch) {
                         for (const Update &u : batch)
                             received += u.text.size();
                         // A window far slower than the tool.
                         if (delay_us > 0)
                             QThread::usleep(delay_us);
                     });
    DownloadTask task;
    task.url = QStringLiteral("flood");
    task.dest = dir.path();
    queue.append(task);
    const qint64 rss_before = proc_status_kib("VmRSS");
    qint64 peak = rss_before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { peak = std::max(peak, proc_status_kib("VmRSS")); });
    sampler.start(5);
    QSignalSpy finished(&queue, &DownloadQueue::run_finished);
    QElapsedTimer clock;
    clock.start();
    if (queue.start() != DownloadQueue::StartResult::Started)
        return result;
    result.ok = finished.wait(600'000) || finished.count() > 0;
    result.seconds = clock.elapsed() / 1000.0;
    peak = std::max(peak, proc_status_kib("VmRSS"));
    result.peak_growth_mb = (peak - rss_before) / 1024.0;
    result.received_mb = received * 2 / (1 << 20);
    return result;
}

// The work of reading output that never ends a line, as the worker does it, in pieces of one
// size: what it costs when the pipe hands over little at a time.
double feed_ms(qint64 bytes, qsizetype piece)
{
    const QByteArray chunk(piece, 'x');
    DownloadOutput output;
    QElapsedTimer clock;
    clock.start();
    qsizetype updates = 0;
    for (qint64 fed = 0; fed < bytes; fed += piece)
        updates += output.feed(chunk).size();
    updates += output.finish().size();
    const double ms = clock.nsecsElapsed() / 1e6;
    return updates > 0 ? ms : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qint64 megabytes = 300;
    int delay_us = 2000;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--megabytes"))
            megabytes = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--delay-us"))
            delay_us = args[i + 1].toInt();
    }
    QTextStream out(stdout);
    out << "flood         MB written  receiver delay us  seconds  growth of RSS MB  text received "
           "MB (UTF-16)\n";
    bool ok = true;
    for (const QString &mode : {QStringLiteral("noend"), QStringLiteral("lines")}) {
        const Result r = run_flood(mode, megabytes, delay_us);
        ok = ok && r.ok;
        out << qSetFieldWidth(12) << Qt::left << mode << qSetFieldWidth(0) << "  "
            << qSetFieldWidth(10) << megabytes << qSetFieldWidth(0) << "  " << qSetFieldWidth(17)
            << delay_us << qSetFieldWidth(0) << "  " << qSetFieldWidth(7) << Qt::fixed
            << qSetRealNumberPrecision(2) << r.seconds << qSetFieldWidth(0) << "  "
            << qSetFieldWidth(16) << r.peak_growth_mb << qSetFieldWidth(0) << "  " << r.received_mb
            << (r.ok ? "" : "  (did not finish)") << "\n";
        out.flush();
    }

    const qint64 feed_bytes = std::min<qint64>(megabytes, 4) << 20;
    out << "\nno line end, read in pieces  MB  piece bytes  feed ms\n";
    for (const qsizetype piece : {qsizetype(512), qsizetype(4096), qsizetype(256 * 1024)}) {
        const double ms = feed_ms(feed_bytes, piece);
        ok = ok && ms >= 0;
        out << "                             " << qSetFieldWidth(2) << (feed_bytes >> 20)
            << qSetFieldWidth(0) << "  " << qSetFieldWidth(11) << piece << qSetFieldWidth(0) << "  "
            << qSetFieldWidth(7) << Qt::fixed << qSetRealNumberPrecision(1) << ms
            << qSetFieldWidth(0) << "\n";
    }
    return ok ? 0 : 1;
}
