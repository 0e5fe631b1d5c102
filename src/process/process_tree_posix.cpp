// Linux and macOS: the leader heads a process group of its own and is started by the program
// itself (spawn_posix.cpp), because QProcess reaps its child as soon as it exits and leaves no
// moment in which the rest of the group can be killed while the group id is still reserved.
#include "process/process_tree.h"
#include "process/process_tree_platform.h"

#include "process/posix_platform.h"
#include "process/spawn_posix.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace zelvo {

std::atomic_bool posix::exit_watch_disabled{false};

namespace {

// How often the leader is looked at where the system has no exit watch.
constexpr int EXIT_POLL_MS = 20;
// How often what is left of a tree is killed again and looked at while it goes.
constexpr int SWEEP_INTERVAL_MS = 5;
// How long the rest of a tree may take to go after the kill; a process that outlasts this is
// stuck in the kernel with the kill pending, and the tree ends without waiting for it.
constexpr qint64 SWEEP_LIMIT_MS = 5000;
// Where the system cannot tell whether the group is empty: how long the kill is repeated.
constexpr qint64 BLIND_SWEEP_MS = 100;
// How much of a separate stream one read takes.
constexpr qint64 CAPTURE_READ_BYTES = 64 * 1024;
// Reads of what is left in the pipes once the tree has ended, so that a writer outside the
// tree cannot keep the drain going.
constexpr int DRAIN_READS = 64;

} // namespace

// This platform's part of a process tree.
class PosixTree final : public ProcessTree::Platform {
public:
    PosixTree(ProcessTree *tree, Output output)
        : tree_(tree)
        , output_(output)
    {
        // Timers and notifiers are stopped, never deleted, while the tree lives: most are
        // stopped from their own signal.
        QObject::connect(&exit_notifier_, &QSocketNotifier::activated, tree_,
                         [this] { look_at_leader(); });
        QObject::connect(&exit_poll_, &QTimer::timeout, tree_, [this] { look_at_leader(); });
        grace_timer_.setSingleShot(true);
        QObject::connect(&grace_timer_, &QTimer::timeout, tree_, [this] {
            if (state_ == State::Running)
                signal_tree(id(), TreeSignal::Kill);
        });
        QObject::connect(&sweep_timer_, &QTimer::timeout, tree_, [this] { sweep(); });
        if (output_ == Output::Merged) {
            QObject::connect(&out_.notifier, &QSocketNotifier::activated, tree_,
                             &ProcessTree::output_ready);
        } else if (output_ == Output::Separate) {
            for (Reader *reader : {&out_, &err_}) {
                QObject::connect(&reader->notifier, &QSocketNotifier::activated, tree_,
                                 [this, reader] { capture(*reader); });
            }
        }
    }

    // The tree is going away.
    void end_quietly() override
    {
        if (running()) {
            const QSignalBlocker quiet(tree_);
            end_now(std::chrono::milliseconds(1000));
        }
        stop_exit_watch();
        close_reader(out_);
        close_reader(err_);
    }

    enum class State { Idle, Running, Ending, Ended };
    // Running: the leader runs. Ending: the leader has exited and is a zombie holding the
    // group id; the rest of the group is being killed. Ended: the leader has been reaped.

    struct Reader {
        int fd = -1;
        QSocketNotifier notifier{QSocketNotifier::Read};
        QByteArray kept;
    };

    void start(const QStringList &args, const QString &working_dir) override
    {
        if (state_ != State::Idle)
            return;
        const posix::Streams streams = output_ == Output::Merged     ? posix::Streams::Merged
                                       : output_ == Output::Separate ? posix::Streams::Separate
                                                                     : posix::Streams::Discard;
        const posix::Spawned spawned = posix::spawn_leader(args, working_dir, streams);
        if (spawned.pid <= 0) {
            start_failure =
                spawned.folder_failed ? StartFailure::WorkingFolder : StartFailure::Program;
            Q_EMIT tree_->failed(spawned.error);
            return;
        }
        pid_ = spawned.pid;
        state_ = State::Running;
        start_exit_watch();
        out_.fd = spawned.output_fd;
        err_.fd = spawned.error_fd;
        for (Reader *reader : {&out_, &err_}) {
            if (reader->fd >= 0) {
                reader->notifier.setSocket(qintptr(reader->fd));
                reader->notifier.setEnabled(true);
            }
        }
        Q_EMIT tree_->started();
    }

    bool running() const override { return state_ == State::Running || state_ == State::Ending; }

    ProcessTreeId id() const override
    {
        ProcessTreeId tree;
        tree.group = running() ? pid_ : 0;
        return tree;
    }

    void kill_after(std::chrono::milliseconds grace) override
    {
        if (state_ == State::Running && !grace_timer_.isActive())
            grace_timer_.start(grace);
    }

    void end_now(std::chrono::milliseconds limit) override
    {
        if (!running())
            return;
        QElapsedTimer clock;
        clock.start();
        if (state_ == State::Running) {
            // A moment to end cleanly (resumed, so that a paused tree can act on it).
            signal_tree(id(), TreeSignal::Terminate);
            signal_tree(id(), TreeSignal::Resume);
            const qint64 polite_ms = limit.count() / 4;
            while (clock.elapsed() < polite_ms && !posix::leader_exit(pid_))
                QThread::msleep(SWEEP_INTERVAL_MS);
        }
        // Then a kill for the whole group, leader included, repeated until the leader has
        // exited and nothing else of the group runs. Sent while the leader is at most a
        // zombie, so it reaches a process that ignored the first request, and no one else.
        for (;;) {
            if (state_ == State::Running) {
                const std::optional<posix::LeaderExit> exit = posix::leader_exit(pid_);
                if (exit && exit->reaped) {
                    leader_gone_already(exit->code);
                    return;
                }
                if (exit)
                    leader_exited(exit->code, false);
            }
            if (state_ == State::Ending && posix::group_has_live_members(pid_) != true)
                break;
            if (clock.elapsed() >= limit.count())
                break;
            ::kill(-pid_, SIGKILL);
            QThread::msleep(SWEEP_INTERVAL_MS);
        }
        if (state_ == State::Ending) {
            finish();
            return;
        }
        // The leader did not go within the limit even after the kill: it is stuck in the
        // kernel with the kill pending. It is left unreaped and no longer signalled.
        stop_exit_watch();
        stop_timers();
        state_ = State::Ended;
        Q_EMIT tree_->finished(-SIGKILL);
    }

    QByteArray read_output(qint64 max_bytes) override
    {
        if (output_ != Output::Merged || out_.fd < 0)
            return {};
        const posix::Chunk chunk = posix::read_chunk(out_.fd, max_bytes);
        if (chunk.ended) {
            close_reader(out_);
        } else if (chunk.error) {
            close_reader(out_);
            Q_EMIT tree_->failed(qt_error_string(chunk.error));
        }
        return chunk.bytes;
    }

    bool output_ended() const override { return state_ == State::Ended || out_.fd < 0; }

    void set_reading_paused(bool paused) override
    {
        if (out_.fd >= 0 && output_ == Output::Merged)
            out_.notifier.setEnabled(!paused);
    }

    QByteArray captured(Stream stream) const override
    {
        return stream == Stream::StandardOutput ? out_.kept : err_.kept;
    }

private:
    void start_exit_watch()
    {
        exit_fd_ = posix::exit_watch_disabled ? -1 : posix::open_exit_watch(pid_);
        if (exit_fd_ >= 0) {
            exit_notifier_.setSocket(qintptr(exit_fd_));
            exit_notifier_.setEnabled(true);
        } else {
            exit_poll_.start(EXIT_POLL_MS);
        }
    }

    void stop_exit_watch()
    {
        exit_notifier_.setEnabled(false);
        exit_poll_.stop();
        if (exit_fd_ >= 0)
            ::close(exit_fd_);
        exit_fd_ = -1;
    }

    void stop_timers()
    {
        grace_timer_.stop();
        sweep_timer_.stop();
    }

    void look_at_leader()
    {
        if (state_ != State::Running)
            return;
        const std::optional<posix::LeaderExit> exit = posix::leader_exit(pid_);
        if (!exit)
            return;
        if (exit->reaped) {
            leader_gone_already(exit->code);
            return;
        }
        leader_exited(exit->code, true);
    }

    // The leader has exited and is a zombie: whatever it left in its group is killed now, and
    // the tree ends once none of it runs any more.
    void leader_exited(int code, bool sweep_in_background)
    {
        exit_code_ = code;
        state_ = State::Ending;
        stop_exit_watch();
        grace_timer_.stop();
        ::kill(-pid_, SIGKILL);
        if (!sweep_in_background)
            return;
        if (posix::group_has_live_members(pid_) == false) {
            finish();
            return;
        }
        sweep_clock_.start();
        sweep_timer_.start(SWEEP_INTERVAL_MS);
    }

    void sweep()
    {
        if (state_ != State::Ending)
            return;
        const std::optional<bool> live = posix::group_has_live_members(pid_);
        const qint64 limit = live ? SWEEP_LIMIT_MS : BLIND_SWEEP_MS;
        if (live == false || sweep_clock_.elapsed() >= limit) {
            finish();
            return;
        }
        ::kill(-pid_, SIGKILL);
    }

    // Someone else reaped the leader (nothing in the program does): its id may have been
    // given to another process already, so nothing is sent to it.
    void leader_gone_already(int code)
    {
        exit_code_ = code;
        stop_exit_watch();
        stop_timers();
        state_ = State::Ended;
        drain_captures();
        Q_EMIT tree_->finished(exit_code_);
    }

    void finish()
    {
        stop_timers();
        posix::reap(pid_);
        state_ = State::Ended;
        drain_captures();
        Q_EMIT tree_->finished(exit_code_);
    }

    // Separate: what the tree wrote before it ended. Its writers are gone, so this ends.
    void drain_captures()
    {
        if (output_ != Output::Separate)
            return;
        for (Reader *reader : {&out_, &err_}) {
            for (int i = 0; i < DRAIN_READS && reader->fd >= 0; ++i) {
                if (!capture(*reader))
                    break;
            }
            close_reader(*reader);
        }
    }

    // Reads once from a separate stream and keeps what fits; false when nothing came.
    bool capture(Reader &reader)
    {
        if (reader.fd < 0)
            return false;
        const posix::Chunk chunk = posix::read_chunk(reader.fd, CAPTURE_READ_BYTES);
        const qint64 room = std::max<qint64>(capture_limit - reader.kept.size(), 0);
        reader.kept.append(chunk.bytes.left(room));
        if (chunk.ended || chunk.error)
            close_reader(reader);
        return !chunk.bytes.isEmpty();
    }

    static void close_reader(Reader &reader)
    {
        reader.notifier.setEnabled(false);
        if (reader.fd >= 0)
            ::close(reader.fd);
        reader.fd = -1;
    }

    ProcessTree *const tree_;
    const Output output_;
    State state_ = State::Idle;
    pid_t pid_ = 0;
    int exit_code_ = 0;
    int exit_fd_ = -1;
    QSocketNotifier exit_notifier_{QSocketNotifier::Read};
    QTimer exit_poll_;
    QTimer grace_timer_;
    QTimer sweep_timer_;
    QElapsedTimer sweep_clock_;
    Reader out_;
    Reader err_;
};

std::unique_ptr<ProcessTree::Platform> ProcessTree::make_platform(ProcessTree *tree, Output output)
{
    return std::make_unique<PosixTree>(tree, output);
}

} // namespace zelvo
