#pragma once

#include "process/process_control.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace zelvo {

// A child process and every process it starts, kept in a process group it leads (Linux,
// macOS) or in a job object it joins before it runs (Windows), so that suspending, resuming
// and ending it reach FFmpeg and the real tool behind a launcher too.
//
// The tree ends as a whole. Once the leader has exited, whatever ended it (its own exit, a
// crash, Stop, a kill from outside), everything left in the tree is killed, and finished()
// comes only when nothing of the tree runs any more. On Linux and macOS the leader's exit is
// seen before it is reaped: its zombie keeps the group id reserved while the rest is killed,
// so a signal can never reach a recycled id. On Windows the job is ended.
//
// Lives on one thread, and every call comes from that thread, which must have an event loop
// (or run one, as the probe does) and must outlive the tree's processes: on Linux the leader is
// killed when the thread that started it ends.
class ProcessTree : public QObject {
    Q_OBJECT
public:
    enum class Output {
        // Standard output and standard error through one pipe, read with read_output(), in the
        // order they were written. On Linux and macOS the pipe is the program's own: while
        // reading is paused, output waits in the pipe and the tree blocks on its next write.
        Merged,
        // Each stream read by the tree itself; the first capture limit's worth of each is kept
        // for captured(), the rest read and dropped, so the child never blocks on a full pipe.
        Separate,
        // Nothing kept.
        Discard,
    };
    enum class Stream { StandardOutput, StandardError };

    static constexpr qint64 DEFAULT_CAPTURE_LIMIT = 1024 * 1024;

    explicit ProcessTree(Output output, QObject *parent = nullptr);
    // A tree that still runs is ended (as end_now() does) without emitting finished().
    ~ProcessTree() override;

    // Separate: how many bytes of each stream are kept. Set before start().
    void set_capture_limit(qint64 bytes);

    // Starts args[0] (a path, or a name looked for on the search path) with the rest as its
    // arguments, standard input empty. On Windows the tree starts without a console window.
    // started() or failed() is emitted before start() returns.
    void start(const QStringList &args, const QString &working_dir = {});

    // The tree has started and has not ended: some of it may still run, and signal() reaches it.
    bool running() const;
    ProcessTreeId id() const;

    // Signals every process of the tree; refused once the tree has ended.
    std::optional<QString> signal(TreeSignal what);

    // Asks the tree to end (resuming it, so that a suspended tree acts on the request) and
    // kills it if the leader is still there after `grace`.
    std::optional<QString> stop(std::chrono::milliseconds grace);
    // After a request to end: kills the whole tree if the leader is still there after `grace`
    // (a timer set by an earlier call stays). Whatever the leader leaves behind when it goes is
    // killed in any case.
    void kill_after(std::chrono::milliseconds grace);

    // Ends the tree, blocking for about `limit` at most: a short chance to end cleanly, then a
    // kill. finished() is emitted before it returns.
    void end_now(std::chrono::milliseconds limit);

    // Merged output: the bytes available now, at most `max_bytes`; empty when nothing is there.
    QByteArray read_output(qint64 max_bytes);
    // Merged output: the pipe has closed, or the tree has ended (what is left in the pipe can
    // still be read).
    bool output_ended() const;
    // Merged output: stops and restarts watching the pipe. Windows keeps reading into QProcess's
    // buffer.
    void set_reading_paused(bool paused);

    // Separate output: what was kept of the stream. Complete once finished() has been emitted.
    QByteArray captured(Stream stream) const;

    // Which step a start that failed() without starting could not take.
    enum class StartFailure { Program, WorkingFolder };
    StartFailure start_failure() const;

Q_SIGNALS:
    void started();
    void output_ready();
    // The tree has ended; the leader's exit code, or -N for a leader ended by signal N.
    void finished(int exit_code);
    // The tree could not be started, or its output could not be read; a tree that started
    // is still running and gives finished() later.
    void failed(const QString &message);

public:
    // Each platform's part (process_tree_platform.h); opaque outside the process layer.
    class Platform;

private:
    // Made by the platform's own file.
    static std::unique_ptr<Platform> make_platform(ProcessTree *tree, Output output);

    std::unique_ptr<Platform> platform_;
};

} // namespace zelvo
