#ifndef _WIN32

#include "app/quit_on_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace zelvo {

namespace {

// The write end of the pipe that carries a signal to the event loop. Set before any handler is
// installed and never closed, so a signal up to the very end of the process writes into it and
// never into a file that happens to get the same number.
std::atomic<int> quit_pipe_write{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void on_quit_signal(int)
{
    // Only write(), which is async-signal-safe; errno is the interrupted code's. A full pipe
    // already holds a quit request, so a write that fails loses nothing.
    const int saved_errno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written =
        ::write(quit_pipe_write.load(std::memory_order_relaxed), &byte, 1);
    errno = saved_errno;
}

// Not inherited by the children, and never blocking: not the handler on a full pipe, not the
// drain on an empty one.
bool set_cloexec_nonblock(int fd)
{
    const int fd_flags = ::fcntl(fd, F_GETFD);
    const int status_flags = ::fcntl(fd, F_GETFL);
    return fd_flags != -1 && status_flags != -1 &&
           ::fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC) != -1 &&
           ::fcntl(fd, F_SETFL, status_flags | O_NONBLOCK) != -1;
}

// The handlers and the pipe they write to; nothing when the pipe cannot be made.
void install_handlers(QCoreApplication &app)
{
    if (quit_pipe_write.load() != -1)
        return;
    // pipe() and fcntl() rather than pipe2(), which macOS lacks; no child is started before
    // this runs, so none can inherit the pipe in between.
    int fds[2];
    if (::pipe(fds) != 0)
        return; // the signals keep their default action
    if (!set_cloexec_nonblock(fds[0]) || !set_cloexec_nonblock(fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    quit_pipe_write.store(fds[1]);

    auto *notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [read_end = fds[0]] {
        char bytes[64];
        while (::read(read_end, bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });

    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // calls the signal interrupts go on as if nothing happened
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

void install_quit_on_signals(QCoreApplication &app)
{
    install_handlers(app);
    // Neither a handler nor the default action acts while the signal is blocked, and a
    // launcher may have left it so: this thread takes the three from now on (one held back
    // meanwhile arrives now).
    sigset_t quit_signals;
    sigemptyset(&quit_signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&quit_signals, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &quit_signals, nullptr);
}

} // namespace zelvo

#endif
