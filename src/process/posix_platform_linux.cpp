// Linux's part of a process tree: pidfds, the parent-death signal and the group's members read
// from /proc.
#include "process/posix_platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zelvo::posix {

namespace {

// The state letter and the process group of /proc/<pid>/stat; false when it cannot be read
// (the process has gone).
bool read_stat(const char *pid, char &state, long &group)
{
    char path[300];
    std::snprintf(path, sizeof(path), "/proc/%s/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[512];
    ssize_t size = 0;
    do {
        size = ::read(fd, buffer, sizeof(buffer) - 1);
    } while (size < 0 && errno == EINTR);
    ::close(fd);
    if (size <= 0)
        return false;
    buffer[size] = '\0';
    // "pid (name) S ppid pgrp ...": the name may hold anything, so the fields after the last ')'.
    const char *paren = nullptr;
    for (const char *c = buffer; *c; ++c) {
        if (*c == ')')
            paren = c;
    }
    if (!paren || paren[1] != ' ' || paren[2] == '\0')
        return false;
    state = paren[2];
    char *rest = nullptr;
    std::strtol(paren + 3, &rest, 10); // the parent
    group = std::strtol(rest, nullptr, 10);
    return true;
}

} // namespace

bool make_pipe(int fds[2])
{
    return ::pipe2(fds, O_CLOEXEC) == 0;
}

int open_exit_watch(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? int(fd) : -1;
#else
    (void)pid;
    return -1;
#endif
}

bool tie_to_parent(pid_t parent)
{
    // SIGKILL rather than SIGTERM: it also ends a leader that is stopped (a paused download)
    // or that ignores the request, and nobody is left to follow up on a polite one.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return true; // not fatal: the tree is still ended by everything else
    // The parent may have ended before the request took hold; then it never fires.
    return ::getppid() == parent;
}

bool close_descriptor_range(unsigned first, unsigned last)
{
    // The system call itself, so that C libraries older than the call (glibc before 2.34) build
    // it too; a kernel before 5.9 answers ENOSYS, a sandbox that forbids it EPERM or ENOSYS.
#ifdef SYS_close_range
    return ::syscall(SYS_close_range, first, last, 0) == 0;
#else
    (void)first;
    (void)last;
    return false;
#endif
}

std::optional<bool> group_has_live_members(pid_t group)
{
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return std::nullopt;
    bool found = false;
    while (const dirent *entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char state = 0;
        long member_group = 0;
        if (read_stat(entry->d_name, state, member_group) && member_group == group &&
            state != 'Z' && state != 'X') {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

} // namespace zelvo::posix
