// macOS's part of a process tree. No pidfd and no parent-death signal: the leader is looked at
// from time to time, and a program killed outright leaves its tree to run on.
#include "process/posix_platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zelvo::posix {

bool make_pipe(int fds[2])
{
    // No pipe2 here: the ends become close-on-exec a moment after they exist. Every child of
    // the program's own is started under the same lock as this, so none of them inherits them.
    if (::pipe(fds) != 0)
        return false;
    if (::fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0)
        return true;
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    errno = error;
    return false;
}

int open_exit_watch(pid_t)
{
    return -1;
}

bool tie_to_parent(pid_t)
{
    return true;
}

bool close_descriptor_range(unsigned, unsigned)
{
    return false; // no such call: closed one by one
}

std::optional<bool> group_has_live_members(pid_t group)
{
    // The kernel passes over zombies when it signals a group and says "no such process" when
    // only zombies are left, so the zombie of the leader does not count.
    if (::kill(-group, 0) == 0)
        return true;
    return errno == ESRCH ? std::optional<bool>(false) : std::optional<bool>(true);
}

} // namespace zelvo::posix
