// Linux and macOS: a tree is the process group its leader heads.
#include "process/process_control.h"

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace zelvo {

std::optional<QString> signal_tree(const ProcessTreeId &tree, TreeSignal what)
{
    // A zero id would turn kill(-0) into a signal to the caller's own process group, and a
    // negative one would name a single process instead of a group, so both are refused before
    // anything is sent.
    if (tree.group <= 0)
        return QStringLiteral("invalid process group %1").arg(tree.group);
    int sig = SIGKILL;
    switch (what) {
    case TreeSignal::Suspend:
        sig = SIGSTOP;
        break;
    case TreeSignal::Resume:
        sig = SIGCONT;
        break;
    case TreeSignal::Terminate:
        sig = SIGTERM;
        break;
    case TreeSignal::Kill:
        sig = SIGKILL;
        break;
    }
    // The negated id makes kill address every member of the group, not only the leader.
    if (::kill(-static_cast<pid_t>(tree.group), sig) == 0)
        return std::nullopt;
    return qt_error_string(errno);
}

} // namespace zelvo
