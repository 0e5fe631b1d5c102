#pragma once

#include "process/process_control.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace zelvo {

// A child process and every process it starts, kept in a process group it leads (Linux,
// macOS) or in a job object it joins before it runs (Windows), so that suspending, resuming
// and ending it reach FFmpeg and the real tool behind a launcher too.
//
// Lives on one thread, and every call comes from that thread. The leader is reaped on that
// thread only (when the finished signal is emitted), so a signal sent while running() holds
// can never reach a recycled process id.
class ProcessTree : public QObject {
    Q_OBJECT
public:
    enum class Output {
        // Standard output and standard error through one pipe, read with read_output(). On
        // Linux and macOS the pipe is the program's own: while reading is paused, output waits
        // in the pipe and the tree blocks on its next write.
        Merged,
        // Standard output kept by QProcess (process().readAllStandardOutput()), standard error
        // dropped.
        StandardOutputOnly,
        // Nothing kept.
        Discard,
    };

    explicit ProcessTree(Output output, QObject *parent = nullptr);
    // A tree that still runs is killed and its leader reaped.
    ~ProcessTree() override;

    // Starts args[0] with the rest as its arguments, standard input empty. On Windows the tree
    // starts without a console window. started() or failed() follows; failed() may come before
    // start() returns.
    void start(const QStringList &args, const QString &working_dir = {});

    // The leader has started and has not been reaped yet.
    bool running() const;
    ProcessTreeId id() const;
    QProcess &process() { return *process_; }

    // Signals every process of the tree; refused once the leader has been reaped.
    std::optional<QString> signal(TreeSignal what);

    // Asks the tree to end (resuming it, so that a suspended tree acts on the request) and
    // kills it if the leader is still there after `grace`.
    std::optional<QString> stop(std::chrono::milliseconds grace);
    // After a request to end: kills what is left of the tree if the leader ends within a
    // moment, else kills the whole tree if the leader is still there after `grace` (a timer set
    // by an earlier call stays).
    void kill_after(std::chrono::milliseconds grace);

    // Ends the tree and reaps the leader, blocking for about `limit` at most: a short chance to
    // end cleanly, then a kill.
    void end_now(std::chrono::milliseconds limit);

    // Merged output: the bytes available now, at most `max_bytes`; empty when nothing is there.
    QByteArray read_output(qint64 max_bytes);
    // Merged output: the pipe has closed, or the leader has exited and the pipe is drained.
    bool output_ended() const;
    // Merged output: stops and restarts watching the pipe. Windows keeps reading into QProcess's
    // buffer.
    void set_reading_paused(bool paused);

Q_SIGNALS:
    void started();
    void output_ready();
    // The leader has exited and been reaped; a leader ended by signal N gives -N.
    void finished(int exit_code);
    // The tree could not be started, or its output could not be read; a tree that started
    // is still running and gives finished() later.
    void failed(const QString &message);

private:
    void on_started();
    void on_finished(int code, QProcess::ExitStatus status);
    void on_error(QProcess::ProcessError error);
    void close_pipe();

    const Output output_;
    QProcess *process_;
    bool started_ = false;
    bool exited_ = false;
    qint64 pid_ = 0;
    // The program's own output pipe (Merged, Linux and macOS).
    int read_fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    bool pipe_closed_ = false;
    QObject *grace_timer_ = nullptr;
    struct Job;
    std::unique_ptr<Job> job_;
};

} // namespace zelvo
