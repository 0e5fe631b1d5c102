/*
 * Provides two implementations of ProcessControl behind factory functions. One refuses every call
 * with the same message. The other passes suspend, resume and terminate to signal_tree with the
 * matching TreeSignal. system_process_control hands out one shared instance, built on its first
 * call, while unavailable_process_control makes a new one on each call.
 */
#include "process/process_control.h"

namespace zelvo {

namespace {

class UnavailableProcessControl final : public ProcessControl {
public:
    bool available() const override { return false; }
    std::optional<QString> suspend(const ProcessTreeId &) override { return unavailable(); }
    std::optional<QString> resume(const ProcessTreeId &) override { return unavailable(); }
    std::optional<QString> terminate(const ProcessTreeId &) override { return unavailable(); }

private:
    // One message for all three refusals; callers can check available() first instead of relying
    // on it.
    static QString unavailable()
    {
        return QStringLiteral("process control is not available on this system");
    }
};

class SystemProcessControl final : public ProcessControl {
public:
    bool available() const override { return true; }
    std::optional<QString> suspend(const ProcessTreeId &tree) override
    {
        return signal_tree(tree, TreeSignal::Suspend);
    }
    std::optional<QString> resume(const ProcessTreeId &tree) override
    {
        return signal_tree(tree, TreeSignal::Resume);
    }
    std::optional<QString> terminate(const ProcessTreeId &tree) override
    {
        // On Linux and macOS this is SIGTERM, which a process may catch; the interface offers no
        // Kill of its own.
        return signal_tree(tree, TreeSignal::Terminate);
    }
};

} // namespace

std::shared_ptr<ProcessControl> system_process_control()
{
    // Process groups (Linux, macOS) and job objects (Windows) are always there.
    static const std::shared_ptr<ProcessControl> control = std::make_shared<SystemProcessControl>();
    return control;
}

std::shared_ptr<ProcessControl> unavailable_process_control()
{
    return std::make_shared<UnavailableProcessControl>();
}

} // namespace zelvo
