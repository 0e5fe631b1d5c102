// A thread of the window's probe pool: the probe's yt-dlp, started and waited for.

#include "queue/probe.h"

#include "base/tool_lookup.h"
#include "process/process_tree.h"
#include "ytdlp/command.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace zelvo {

namespace {

// How often a waiting probe looks at its cancel flag and its clock.
constexpr int POLL_INTERVAL_MS = 50;
// How long ending a probe's tree may take.
constexpr std::chrono::milliseconds END_LIMIT{1000};

} // namespace

ProbeRun run_probe_process(const QString &ytdlp, const QString &url, const QString &cookies_path,
                           std::chrono::milliseconds limit, const std::atomic_bool *cancel)
{
    ProbeRun run;
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    if (cancelled()) {
        run.cancelled = true;
        return run;
    }

    // First, so that a thread not started by Qt has an event dispatcher for the tree.
    QEventLoop loop;
    // The probe is a tree like a download, so that a time limit or a cancel ends whatever
    // yt-dlp has started too.
    ProcessTree tree(ProcessTree::Output::Separate);
    tree.set_capture_limit(PROBE_CAPTURE_LIMIT);
    bool ended = false;
    QObject::connect(&tree, &ProcessTree::started, &loop, [&] { run.started = true; });
    QObject::connect(&tree, &ProcessTree::finished, &loop, [&](int code) {
        run.exit_code = code;
        ended = true;
        loop.quit();
    });
    QObject::connect(&tree, &ProcessTree::failed, &loop, [&](const QString &message) {
        if (!tree.running()) {
            if (!run.started)
                run.start_error = message;
            ended = true;
            loop.quit();
        }
    });

    const qint64 limit_ms = std::max<qint64>(limit.count(), 0);
    QElapsedTimer clock;
    clock.start();
    QTimer watch;
    watch.setInterval(POLL_INTERVAL_MS);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (cancelled())
            run.cancelled = true;
        else if (clock.elapsed() >= limit_ms)
            run.timed_out = true;
        else
            return;
        watch.stop();
        tree.end_now(END_LIMIT);
        loop.quit();
    });

    tree.start(probe_command(ytdlp, url, cookies_path));
    if (!ended) {
        watch.start();
        loop.exec();
    }
    run.crashed = run.started && run.exit_code < 0 && !run.cancelled && !run.timed_out;
    run.stdout_bytes = tree.captured(ProcessTree::Stream::StandardOutput);
    run.stderr_bytes = tree.captured(ProcessTree::Stream::StandardError);
    return run;
}

ProbeOutcome probe_source(const QString &ytdlp_location, const QString &url,
                          const QString &cookies_path, std::chrono::milliseconds limit,
                          const std::atomic_bool *cancel)
{
    const std::optional<QString> program = resolve_tool(ytdlp_location);
    if (!program) {
        ProbeOutcome outcome;
        outcome.failure =
            tool_not_started_failure(QStringLiteral("yt-dlp not found at: ") + ytdlp_location);
        return outcome;
    }
    return probe_outcome(run_probe_process(*program, url, cookies_path, limit, cancel));
}

std::optional<SourceInfo> probe_ytdlp_info(const QString &ytdlp_location, const QString &url,
                                           const QString &cookies_path,
                                           std::chrono::milliseconds limit,
                                           const std::atomic_bool *cancel)
{
    return probe_source(ytdlp_location, url, cookies_path, limit, cancel).info;
}

} // namespace zelvo
