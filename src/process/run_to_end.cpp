#include "process/run_to_end.h"

#include "process/process_tree.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace zelvo {

namespace {

// How often a waiting run looks at its cancel flag and its clock.
constexpr int POLL_INTERVAL_MS = 50;
// How long ending a run's tree may take.
constexpr std::chrono::milliseconds END_LIMIT{1000};

} // namespace

TreeRun run_to_end(const QStringList &command, qint64 capture_limit,
                   std::chrono::milliseconds limit, const std::atomic_bool *cancel)
{
    TreeRun run;
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    if (cancelled()) {
        run.cancelled = true;
        return run;
    }

    // First, so that a thread not started by Qt has an event dispatcher for the tree.
    QEventLoop loop;
    ProcessTree tree(ProcessTree::Output::Separate);
    tree.set_capture_limit(capture_limit);
    bool ended = false;
    QObject::connect(&tree, &ProcessTree::started, &loop, [&] { run.started = true; });
    QObject::connect(&tree, &ProcessTree::finished, &loop, [&](int code) {
        run.finished = true;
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

    tree.start(command);
    if (!ended) {
        watch.start();
        loop.exec();
    }
    run.stdout_bytes = tree.captured(ProcessTree::Stream::StandardOutput);
    run.stderr_bytes = tree.captured(ProcessTree::Stream::StandardError);
    return run;
}

} // namespace zelvo
