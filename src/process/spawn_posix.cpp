#include "process/spawn_posix.h"

#include "process/posix_platform.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace zelvo::posix {

std::atomic_bool close_descriptor_range_disabled{false};

namespace {

// Held while descriptors for a child are made and the child is started, so that no child of the
// program's own inherits another's pipe before it is marked close-on-exec (macOS has no pipe2).
std::mutex spawn_mutex;

// What the child reports through its report pipe when it cannot go on.
enum class Step : int { Group, Directory, Exec };

struct Report {
    Step step;
    int error;
};

void close_fd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Moves a descriptor above the standard three, so that putting the child's streams in place
// cannot overwrite it (the program may have been started with one of them closed).
bool above_standard_streams(int &fd)
{
    if (fd > STDERR_FILENO)
        return true;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0)
        return false;
    ::close(fd);
    fd = moved;
    return true;
}

bool make_child_pipe(int fds[2])
{
    if (!make_pipe(fds))
        return false;
    if (above_standard_streams(fds[0]) && above_standard_streams(fds[1]))
        return true;
    const int error = errno;
    close_fd(fds[0]);
    close_fd(fds[1]);
    errno = error;
    return false;
}

bool set_nonblocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Before vfork, for a child that closes its descriptors one by one: a number above every
// descriptor the program holds now or can open meanwhile on another thread.
int descriptor_bound()
{
    // A descriptor that another thread opens between this and the child's start takes the lowest
    // free number, so this much room above the highest one open now is plenty.
    constexpr long room = 1024;
    // The program's own descriptors, on Linux (a link to /proc/self/fd) and macOS alike.
    if (DIR *listing = ::opendir("/dev/fd")) {
        long highest = STDERR_FILENO;
        while (const dirent *entry = ::readdir(listing)) {
            char *end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd > highest)
                highest = fd;
        }
        ::closedir(listing);
        return int(std::min<long>(highest + 1 + room, INT_MAX));
    }
    // No listing: everything below the soft limit, above which no descriptor is opened (but at
    // most a sensible number).
    constexpr rlim_t most = 65536;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < most)
        return int(limit.rlim_cur);
    return int(most);
}

// In the child: closes the descriptors from `first` to `last`, both included, in one call where
// the system has one, else one by one below `bound`.
void close_descriptors(unsigned first, unsigned last, int bound, bool one_by_one)
{
    if (first > last || (!one_by_one && close_descriptor_range(first, last)))
        return;
    for (unsigned fd = first; fd <= last && fd < unsigned(bound); ++fd)
        ::close(int(fd));
}

// What the child needs of the program, made before it exists.
struct ChildStart {
    const char *program;
    char *const *argv;
    const char *directory; // or nullptr
    int streams[3];
    int report_fd;
    pid_t parent;
    int descriptor_bound;
    bool close_one_by_one;
};

// In the child after vfork, on the program's memory: only system calls, no allocation, no
// change to anything the program uses.
[[noreturn]] void exec_child(const ChildStart &start)
{
    const int report_fd = start.report_fd;
    const auto fail = [report_fd](Step step) {
        const Report report{step, errno};
        [[maybe_unused]] const ssize_t written = ::write(report_fd, &report, sizeof(report));
        ::_exit(127);
    };

    // Every signal at its default action, whatever the program inherited or set: its handlers
    // must not run here on its memory; a tool expects SIGPIPE to end it; with SIGCHLD ignored
    // the system would reap the tool's own children before it could read how they ended (a
    // failed FFmpeg would read as a success); and the tool must end when asked to. Then nothing
    // blocked (the parent blocked everything for the start, and may have inherited a mask).
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigemptyset(&default_action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &default_action, nullptr); // refused for SIGKILL and SIGSTOP
    sigset_t none;
    ::sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);

    // A group of its own, so that signals reach everything it starts and nothing else.
    if (::setpgid(0, 0) != 0)
        fail(Step::Group);
    if (!tie_to_parent(start.parent))
        ::_exit(127);
    for (int target = 0; target < 3; ++target) {
        if (::dup2(start.streams[target], target) < 0)
            fail(Step::Exec);
    }
    // Only the three streams pass on. Descriptors that the program inherited, or that a library
    // opened without close-on-exec on another thread, would stay open in the tool and in all it
    // starts. The report pipe stays until exec, which closes it.
    const unsigned keep = unsigned(report_fd); // above the standard three
    close_descriptors(STDERR_FILENO + 1, keep - 1, start.descriptor_bound, start.close_one_by_one);
    close_descriptors(keep + 1, ~0U, start.descriptor_bound, start.close_one_by_one);
    if (start.directory && ::chdir(start.directory) != 0)
        fail(Step::Directory);
    ::execve(start.program, start.argv, environ);
    fail(Step::Exec);
    ::_exit(127);
}

} // namespace

Spawned spawn_leader(const QStringList &args, const QString &working_dir, Streams streams)
{
    Spawned result;
    if (args.isEmpty()) {
        result.error = QStringLiteral("no program to start");
        return result;
    }
    QString program = args.first();
    if (!program.contains(QLatin1Char('/'))) {
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty()) {
            result.error = QStringLiteral("%1: %2").arg(program, qt_error_string(ENOENT));
            return result;
        }
        program = found;
    } else if (QFileInfo(program).isRelative()) {
        // Relative to the working folder of this program, not to the one the child starts in.
        program = QFileInfo(program).absoluteFilePath();
    }

    // Everything the child needs is made before it exists: it may only make system calls.
    const QByteArray program_bytes = QFile::encodeName(program);
    std::vector<QByteArray> arg_bytes{program_bytes};
    arg_bytes.reserve(std::size_t(args.size()));
    for (qsizetype i = 1; i < args.size(); ++i)
        arg_bytes.push_back(args[i].toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &arg : arg_bytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const QByteArray directory = QFile::encodeName(working_dir);

    int null_fd = -1;
    int output[2] = {-1, -1};
    int error_pipe[2] = {-1, -1};
    int report[2] = {-1, -1};
    const auto close_all = [&] {
        close_fd(null_fd);
        close_fd(output[0]);
        close_fd(output[1]);
        close_fd(error_pipe[0]);
        close_fd(error_pipe[1]);
        close_fd(report[0]);
        close_fd(report[1]);
    };

    pid_t pid = -1;
    {
        std::lock_guard lock(spawn_mutex);
        null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        bool made = null_fd >= 0 && above_standard_streams(null_fd) && make_child_pipe(report);
        if (made && streams != Streams::Discard)
            made = make_child_pipe(output) && set_nonblocking(output[0]);
        if (made && streams == Streams::Separate)
            made = make_child_pipe(error_pipe) && set_nonblocking(error_pipe[0]);
        if (!made) {
            result.error = qt_error_string(errno);
            close_all();
            return result;
        }
        ChildStart start{program_bytes.constData(),
                         argv.data(),
                         directory.isEmpty() ? nullptr : directory.constData(),
                         {null_fd, null_fd, null_fd},
                         report[1],
                         ::getpid(),
                         descriptor_bound(),
                         close_descriptor_range_disabled.load()};
        if (streams != Streams::Discard)
            start.streams[1] = start.streams[2] = output[1];
        if (streams == Streams::Separate)
            start.streams[2] = error_pipe[1];

        // No signal handler of the program may run in the child before it has reset them: it
        // would run on the program's memory.
        sigset_t all;
        sigset_t before;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        // vfork, not fork: the child borrows the program's memory until it execs instead of
        // copying its page tables, which takes tens of milliseconds in a program that holds a
        // long log and holds up the window's thread meanwhile. This thread waits; the child
        // only makes system calls. (ThreadSanitizer turns it into a fork.)
        pid = ::vfork();
        if (pid == 0)
            exec_child(start);
        const int fork_error = errno;
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (pid < 0) {
            result.error = qt_error_string(fork_error);
            close_all();
            return result;
        }
    }

    // Also from this side, so that the group exists before anyone can signal it.
    ::setpgid(pid, pid);
    close_fd(null_fd);
    close_fd(output[1]);
    close_fd(error_pipe[1]);
    close_fd(report[1]);

    // Nothing comes through the report pipe once the program runs: exec closed it.
    Report report_read{};
    ssize_t got = 0;
    do {
        got = ::read(report[0], &report_read, sizeof(report_read));
    } while (got < 0 && errno == EINTR);
    close_fd(report[0]);
    if (got == ssize_t(sizeof(report_read))) {
        reap(pid);
        result.folder_failed = report_read.step == Step::Directory;
        const QString what = result.folder_failed ? working_dir : program;
        result.error = QStringLiteral("%1: %2").arg(what, qt_error_string(report_read.error));
        close_fd(output[0]);
        close_fd(error_pipe[0]);
        return result;
    }

    result.pid = pid;
    result.output_fd = output[0];
    result.error_fd = error_pipe[0];
    return result;
}

std::optional<LeaderExit> leader_exit(pid_t pid)
{
    siginfo_t info{};
    int result = 0;
    do {
        result = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return LeaderExit{-SIGKILL, true};
    if (info.si_pid == 0)
        return std::nullopt;
    return LeaderExit{info.si_code == CLD_EXITED ? info.si_status : -info.si_status, false};
}

void reap(pid_t pid)
{
    siginfo_t info{};
    while (::waitid(P_PID, id_t(pid), &info, WEXITED) != 0 && errno == EINTR) {
    }
}

Chunk read_chunk(int fd, qint64 max_bytes)
{
    Chunk chunk;
    QByteArray buffer(max_bytes, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), std::size_t(max_bytes));
        if (n > 0) {
            buffer.truncate(n);
            chunk.bytes = std::move(buffer);
        } else if (n == 0) {
            chunk.ended = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            chunk.error = errno;
        }
        return chunk;
    }
}

} // namespace zelvo::posix
