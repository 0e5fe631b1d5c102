#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace zelvo {

namespace windows_job {
class Job;
}

// A child and every process it starts: the process group it leads (Linux, macOS) or the job
// object it was put into before it could run (Windows). yt-dlp starts FFmpeg, and standalone
// yt-dlp builds are a launcher plus the real tool, so controls always act on the whole tree.
struct ProcessTreeId {
    qint64 group = 0;                // process group id: the leader's pid (Linux, macOS)
    windows_job::Job *job = nullptr; // Windows
};

enum class TreeSignal { Suspend, Resume, Terminate, Kill };

// Sends `what` to every process of the tree; std::nullopt on success, else the platform's
// message. Callers pass only trees whose leader has not been reaped: a zombie leader keeps its
// group id reserved, so the signal can never reach a recycled id.
std::optional<QString> signal_tree(const ProcessTreeId &tree, TreeSignal what);

// Suspends, resumes and terminates a download's process tree. Each call gives std::nullopt on
// success or the platform's message on failure.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    virtual bool available() const = 0;
    virtual std::optional<QString> suspend(const ProcessTreeId &tree) = 0;
    virtual std::optional<QString> resume(const ProcessTreeId &tree) = 0;
    virtual std::optional<QString> terminate(const ProcessTreeId &tree) = 0;
};

// The facility of this platform, its availability found out once.
std::shared_ptr<ProcessControl> system_process_control();

// A facility that is not there: available() is false and every call fails.
std::shared_ptr<ProcessControl> unavailable_process_control();

} // namespace zelvo
