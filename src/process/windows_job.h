#pragma once

#include <optional>
#include <string>

// The Windows side of controlling a download as a whole tree of processes: a job object holds
// yt-dlp and everything it starts (FFmpeg, the second process of a one-file build). No Qt here,
// so that the unit can be built and run on its own. Built on Windows only.
namespace zelvo::windows_job {

// A job object that holds a child and every process it starts. Closing the last handle kills
// every process still in it (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE), so nothing outlives the owner.
// Each call gives std::nullopt on success or the platform's message.
class Job {
public:
    Job();  // creates the job; valid() tells whether that worked
    ~Job(); // closes the handle
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;
    bool valid() const;
    // Puts the process with this id, started suspended (CREATE_SUSPENDED), into the job and
    // then lets all its threads run. Until it is in the job the process has run no instruction,
    // so every process it starts is in the job too. On failure the caller ends the process.
    std::optional<std::wstring> adopt(unsigned long pid);
    // Every process in the job: suspend all threads / resume all threads / end with exit_code.
    std::optional<std::wstring> suspend();
    std::optional<std::wstring> resume();
    std::optional<std::wstring> terminate(unsigned exit_code);
    // Number of processes still active in the job (0 when empty or on failure).
    unsigned long active_processes() const;

private:
    void *handle_ = nullptr;
};

// The platform's message for a Win32 error code (FormatMessageW), without the trailing line end.
std::wstring error_message(unsigned long code);

} // namespace zelvo::windows_job
