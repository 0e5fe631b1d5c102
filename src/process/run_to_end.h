#pragma once

// A short-lived child run as a tree and waited for on the calling thread: a probe, a
// `--version`. A time limit or a cancel ends whatever the child has started too.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>

namespace zelvo {

struct TreeRun {
    bool started = false;
    bool finished = false;   // ended of itself (exit_code is its own)
    bool timed_out = false;  // ended because it took longer than its limit
    bool cancelled = false;  // ended (or never started) because the cancel flag was set
    int exit_code = -1;      // -N for a child ended by signal N; -1 unless finished
    QString start_error;     // why it could not be started
    QByteArray stdout_bytes; // at most the capture limit of each stream
    QByteArray stderr_bytes;
};

// Runs `command` (program first) and waits, at most `limit`, or until *cancel becomes true
// (`cancel` may be null). Each output stream is kept up to `capture_limit` bytes; the rest is
// read and dropped. Callable from any thread; it runs an event loop of its own meanwhile.
TreeRun run_to_end(const QStringList &command, qint64 capture_limit,
                   std::chrono::milliseconds limit, const std::atomic_bool *cancel);

} // namespace zelvo
