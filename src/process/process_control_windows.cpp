// Windows: a tree is the job object its first process joined before it ran.
#include "process/process_control.h"

#include "process/windows_job.h"

namespace zelvo {

namespace {

std::optional<QString> to_qstring(const std::optional<std::wstring> &message)
{
    if (!message)
        return std::nullopt;
    return QString::fromStdWString(*message);
}

} // namespace

std::optional<QString> signal_tree(const ProcessTreeId &tree, TreeSignal what)
{
    if (!tree.job || !tree.job->valid())
        return QStringLiteral("the process is not in a job");
    switch (what) {
    case TreeSignal::Suspend:
        return to_qstring(tree.job->suspend());
    case TreeSignal::Resume:
        return to_qstring(tree.job->resume());
    case TreeSignal::Terminate:
    case TreeSignal::Kill:
        // Console programs have no close request to honour: both end the job's processes.
        return to_qstring(tree.job->terminate(1));
    }
    return QStringLiteral("unknown request");
}

} // namespace zelvo
