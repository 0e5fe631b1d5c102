// Linux and macOS: the leader heads a process group of its own.
#include "process/process_tree.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelvo {

struct ProcessTree::Job {};

namespace {

// How long a request to end waits for the leader before leaving the rest to the grace period.
constexpr qint64 SWEEP_WAIT_MS = 250;

enum class LeaderState { Running, Exited, Reaped };

// Looks at the leader without reaping it: an exited leader stays a zombie, and with it the
// group id stays reserved, until QProcess collects it.
LeaderState leader_state(qint64 pid)
{
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD ? LeaderState::Reaped : LeaderState::Running;
    return info.si_pid == 0 ? LeaderState::Running : LeaderState::Exited;
}

bool set_cloexec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool set_nonblocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}


} // namespace

ProcessTree::ProcessTree(Output output, QObject *parent)
    : QObject(parent)
    , output_(output)
    , process_(new QProcess(this))
{
    connect(process_, &QProcess::started, this, &ProcessTree::on_started);
    connect(process_, &QProcess::finished, this, &ProcessTree::on_finished);
    connect(process_, &QProcess::errorOccurred, this, &ProcessTree::on_error);
}

ProcessTree::~ProcessTree()
{
    if (process_->state() != QProcess::NotRunning) {
        process_->disconnect(this);
        end_now(std::chrono::milliseconds(1000));
    }
    close_pipe();
}

void ProcessTree::start(const QStringList &args, const QString &working_dir)
{
    Q_ASSERT(!args.isEmpty());
    process_->setProgram(args.first());
    process_->setArguments(args.mid(1));
    if (!working_dir.isEmpty())
        process_->setWorkingDirectory(working_dir);
    process_->setStandardInputFile(QProcess::nullDevice());

    // The write end of the program's own pipe (Merged, Linux and macOS).
    [[maybe_unused]] int write_fd = -1;
    switch (output_) {
    case Output::Merged:
    {
        // The program's own pipe instead of QProcess's, which would drain everything into
        // memory however far behind the reader is.
        int fds[2];
        if (::pipe(fds) != 0) {
            Q_EMIT failed(qt_error_string(errno));
            return;
        }
        read_fd_ = fds[0];
        write_fd = fds[1];
        if (!set_cloexec(read_fd_) || !set_cloexec(write_fd) || !set_nonblocking(read_fd_)) {
            const QString message = qt_error_string(errno);
            ::close(write_fd);
            close_pipe();
            Q_EMIT failed(message);
            return;
        }
        // The child's standard streams are set below; QProcess leaves them alone.
        process_->setProcessChannelMode(QProcess::ForwardedChannels);
    }
        break;
    case Output::StandardOutputOnly:
        process_->setStandardErrorFile(QProcess::nullDevice());
        break;
    case Output::Discard:
        process_->setStandardOutputFile(QProcess::nullDevice());
        process_->setStandardErrorFile(QProcess::nullDevice());
        break;
    }

    // In the child between fork and exec: a group of its own, so that signals reach everything
    // it starts and nothing else; both output streams into the one pipe, in writing order.
    process_->setChildProcessModifier([write_fd] {
        ::setpgid(0, 0);
        if (write_fd >= 0) {
            ::dup2(write_fd, STDOUT_FILENO);
            ::dup2(write_fd, STDERR_FILENO);
        }
    });

    process_->start(QIODevice::ReadOnly);

    if (write_fd >= 0)
        ::close(write_fd);
    if (process_->state() == QProcess::NotRunning) {
        close_pipe();
        return;
    }
    // Also from this side, so that no signal can be sent before the group exists.
    ::setpgid(pid_t(process_->processId()), pid_t(process_->processId()));
    if (read_fd_ >= 0) {
        notifier_ = new QSocketNotifier(qintptr(read_fd_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &ProcessTree::output_ready);
    }
}

bool ProcessTree::running() const
{
    return started_ && !exited_ && process_->state() != QProcess::NotRunning;
}

ProcessTreeId ProcessTree::id() const
{
    ProcessTreeId tree;
    tree.group = pid_;
    return tree;
}

std::optional<QString> ProcessTree::signal(TreeSignal what)
{
    if (!running())
        return QStringLiteral("the process has already ended");
    if (leader_state(pid_) == LeaderState::Reaped)
        return QStringLiteral("the process has already ended");
    return signal_tree(id(), what);
}

void ProcessTree::kill_after(std::chrono::milliseconds grace)
{
    // yt-dlp usually goes at once. Waiting for that here, before QProcess can reap it, leaves
    // its zombie holding the group id, so whatever it leaves behind (a process that ignores
    // the request) can still be killed as a group.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < SWEEP_WAIT_MS && leader_state(pid_) == LeaderState::Running)
        QThread::msleep(5);
    if (running() && leader_state(pid_) == LeaderState::Exited) {
        signal_tree(id(), TreeSignal::Kill);
        return;
    }
    if (!grace_timer_) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] {
            if (running())
                signal(TreeSignal::Kill);
        });
        timer->start(grace);
        grace_timer_ = timer;
    }
}

void ProcessTree::end_now(std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    if (process_->state() == QProcess::NotRunning)
        return;
    ProcessTreeId tree = id();
    tree.group = process_->processId(); // also before started() has been seen
    if (tree.group <= 0 || signal_tree(tree, TreeSignal::Terminate)) {
        process_->kill();
    } else {
        // A moment to end cleanly, then a kill for whatever is left: sent while the leader is
        // at most a zombie, so it reaches a grandchild that ignored the first request, and no
        // one else.
        signal_tree(tree, TreeSignal::Resume);
        const qint64 polite_ms = limit.count() / 4;
        while (clock.elapsed() < polite_ms && leader_state(tree.group) == LeaderState::Running)
            QThread::msleep(10);
        if (leader_state(tree.group) != LeaderState::Reaped)
            signal_tree(tree, TreeSignal::Kill);
    }
    const qint64 left = std::max<qint64>(limit.count() - clock.elapsed(), 100);
    process_->waitForFinished(int(left));
}

QByteArray ProcessTree::read_output(qint64 max_bytes)
{
    if (read_fd_ < 0)
        return {};
    QByteArray buffer(max_bytes, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(read_fd_, buffer.data(), size_t(max_bytes));
        if (n > 0) {
            buffer.truncate(n);
            return buffer;
        }
        if (n == 0) {
            close_pipe();
            return {};
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {};
        const QString message = qt_error_string(errno);
        close_pipe();
        Q_EMIT failed(message);
        return {};
    }
}

bool ProcessTree::output_ended() const
{
    return pipe_closed_ || exited_;
}

void ProcessTree::set_reading_paused(bool paused)
{
    if (notifier_)
        notifier_->setEnabled(!paused);
}

void ProcessTree::on_started()
{
    started_ = true;
    pid_ = process_->processId();
    Q_EMIT started();
}

void ProcessTree::on_finished(int code, QProcess::ExitStatus status)
{
    exited_ = true;
    if (grace_timer_) {
        delete grace_timer_;
        grace_timer_ = nullptr;
    }
    if (status == QProcess::CrashExit)
        code = -code; // the signal number
    Q_EMIT finished(code);
}

void ProcessTree::on_error(QProcess::ProcessError error)
{
    if (error == QProcess::FailedToStart) {
        close_pipe();
        Q_EMIT failed(process_->errorString());
    } else if (error == QProcess::ReadError) {
        Q_EMIT failed(process_->errorString());
    }
}

void ProcessTree::close_pipe()
{
    if (notifier_) {
        notifier_->setEnabled(false);
        delete notifier_;
        notifier_ = nullptr;
    }
    if (read_fd_ >= 0) {
        ::close(read_fd_);
        read_fd_ = -1;
        pipe_closed_ = true;
    }
}

} // namespace zelvo
