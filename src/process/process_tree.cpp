#include "process/process_tree.h"

namespace zelvo {

std::optional<QString> ProcessTree::stop(std::chrono::milliseconds grace)
{
    const std::optional<QString> failure = signal(TreeSignal::Terminate);
    if (failure)
        return failure;
    // A suspended process acts on the request only once it runs again.
    signal(TreeSignal::Resume);
    kill_after(grace);
    return std::nullopt;
}

} // namespace zelvo
