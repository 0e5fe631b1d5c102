#include "queue/process_control.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "queue/windows_job.h"
#else
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

namespace zelvo {

namespace {

class UnavailableProcessControl final : public ProcessControl {
public:
    bool available() const override { return false; }
    std::optional<QString> suspend(const ProcessTreeId &) override { return unavailable(); }
    std::optional<QString> resume(const ProcessTreeId &) override { return unavailable(); }
    std::optional<QString> terminate(const ProcessTreeId &) override { return unavailable(); }

private:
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
        return signal_tree(tree, TreeSignal::Terminate);
    }
};

#ifdef Q_OS_WIN

std::optional<QString> to_qstring(const std::optional<std::wstring> &message)
{
    if (!message)
        return std::nullopt;
    return QString::fromStdWString(*message);
}

#endif

} // namespace

std::optional<QString> signal_tree(const ProcessTreeId &tree, TreeSignal what)
{
#ifdef Q_OS_WIN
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
#else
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
    if (::kill(-static_cast<pid_t>(tree.group), sig) == 0)
        return std::nullopt;
    return qt_error_string(errno);
#endif
}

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
