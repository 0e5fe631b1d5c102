#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace zelvo {

// Suspends, resumes and terminates one process by id. Each call gives std::nullopt on success
// or the platform's message on failure. Callers only pass ids of children that have not been
// reaped yet.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    virtual bool available() const = 0;
    virtual std::optional<QString> suspend(qint64 pid) = 0;
    virtual std::optional<QString> resume(qint64 pid) = 0;
    virtual std::optional<QString> terminate(qint64 pid) = 0;
};

// The facility of this platform, its availability found out once.
std::shared_ptr<ProcessControl> system_process_control();

// A facility that is not there: available() is false and every call fails.
std::shared_ptr<ProcessControl> unavailable_process_control();

} // namespace zelvo
