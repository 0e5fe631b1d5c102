#pragma once

// What Linux and macOS do differently for a process tree, behind one small interface:
// posix_platform_linux.cpp and posix_platform_macos.cpp, one of them built.

#include <atomic>
#include <optional>

#include <sys/types.h>

namespace zelvo::posix {

// Set by tests only: trees started from then on look at their leader from time to time, as on
// systems without an exit watch, so that this way is tested too.
extern std::atomic_bool exit_watch_disabled;

// Set by tests only: children started from then on close their descriptors one by one, as on
// systems without close_descriptor_range, so that this way is tested too.
extern std::atomic_bool close_descriptor_range_disabled;

// A pipe whose two ends are closed on exec. False, with errno set, when that failed.
bool make_pipe(int fds[2]);

// A descriptor that becomes readable once the child `pid` has exited, without reaping it (a
// pidfd on Linux 5.3 and later); -1 where the system has none, and then the caller looks at
// the child from time to time instead.
int open_exit_watch(pid_t pid);

// In the child between vfork and exec, on the program's memory, so only system calls. Asks for the
// child to be killed when the thread that started it ends (Linux: PR_SET_PDEATHSIG with SIGKILL),
// and gives false when the parent `parent` has gone already, before the request took hold. Does
// nothing elsewhere.
bool tie_to_parent(pid_t parent);

// In the child between vfork and exec, so only system calls: closes the descriptors from `first`
// to `last`, both included, in one call (close_range on Linux 5.9 and later). False when the
// system has no such call; then the caller closes them one by one.
bool close_descriptor_range(unsigned first, unsigned last);

// Whether a process of the group `group` still runs (a zombie does not count): true, false,
// or std::nullopt when the system cannot tell.
std::optional<bool> group_has_live_members(pid_t group);

} // namespace zelvo::posix
