/*
 * Gives the queue one way to suspend, resume and terminate a single process by id on each
 * platform. On Windows the suspend and resume calls come from ntdll and are looked up once; if
 * either is missing, the unavailable facility stands in for the whole platform. Elsewhere a signal
 * goes to the one process. system_process_control builds its facility once per program and hands
 * out that same object on every call.
 */
#include "queue/process_control.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

namespace zelvo {

namespace {

// Each call fails with the same message, so a caller that skips available() still gets a failure
// text back.
class UnavailableProcessControl final : public ProcessControl {
public:
    bool available() const override { return false; }
    std::optional<QString> suspend(qint64) override { return unavailable(); }
    std::optional<QString> resume(qint64) override { return unavailable(); }
    std::optional<QString> terminate(qint64) override { return unavailable(); }

private:
    static QString unavailable()
    {
        return QStringLiteral("process control is not available on this system");
    }
};

#ifdef Q_OS_WIN

// Suspending a whole process has no documented Win32 call; ntdll's pair does it for every
// thread at once. Looked up once; without them the facility is unavailable.
using NtProcessCall = LONG(NTAPI *)(HANDLE);

struct NtCalls {
    NtProcessCall suspend = nullptr;
    NtProcessCall resume = nullptr;
};

// GetProcAddress gives every export one generic type; the cast through void (*)(), which GCC
// accepts towards any function type, states that the call's real type is vouched for here.
NtProcessCall nt_process_call(HMODULE ntdll, const char *name)
{
    // A missing export comes back as null from GetProcAddress and stays null through both casts;
    // available() and call_nt test for it.
    return reinterpret_cast<NtProcessCall>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, name)));
}

NtCalls resolve_nt_calls()
{
    NtCalls calls;
    // GetModuleHandleW takes no reference, so nothing here frees the module; if it gives null,
    // both calls stay null and available() is false.
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        calls.suspend = nt_process_call(ntdll, "NtSuspendProcess");
        calls.resume = nt_process_call(ntdll, "NtResumeProcess");
    }
    return calls;
}

QString last_error_message()
{
    return qt_error_string(static_cast<int>(GetLastError()));
}

class WindowsProcessControl final : public ProcessControl {
public:
    WindowsProcessControl()
        : calls_(resolve_nt_calls())
    {
    }

    bool available() const override { return calls_.suspend && calls_.resume; }

    std::optional<QString> suspend(qint64 pid) override
    {
        return call_nt(calls_.suspend, pid, "NtSuspendProcess");
    }

    std::optional<QString> resume(qint64 pid) override
    {
        return call_nt(calls_.resume, pid, "NtResumeProcess");
    }

    std::optional<QString> terminate(qint64 pid) override
    {
        // Terminating needs only documented calls, so it works without the ntdll pair; the process
        // ends with exit code 1.
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
        if (!process)
            return last_error_message();
        std::optional<QString> failure;
        // The message is read before CloseHandle, which could overwrite the thread's last error.
        if (!TerminateProcess(process, 1))
            failure = last_error_message();
        CloseHandle(process);
        return failure;
    }

private:
    std::optional<QString> call_nt(NtProcessCall call, qint64 pid, const char *name)
    {
        if (!call)
            return QStringLiteral("%1 is not available").arg(QLatin1String(name));
        // The handle is closed before the status is judged, so it is released on success and
        // failure alike.
        HANDLE process = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, static_cast<DWORD>(pid));
        if (!process)
            return last_error_message();
        const LONG status = call(process);
        CloseHandle(process);
        // A negative NTSTATUS is an error; cast to unsigned, it is shown as eight hex digits with
        // leading zeros.
        if (status < 0)
            return QStringLiteral("%1 failed with status 0x%2")
                .arg(QLatin1String(name))
                .arg(static_cast<quint32>(status), 8, 16, QLatin1Char('0'));
        return std::nullopt;
    }

    NtCalls calls_;
};

#else

class PosixProcessControl final : public ProcessControl {
public:
    bool available() const override { return true; }
    std::optional<QString> suspend(qint64 pid) override { return send(pid, SIGSTOP); }
    std::optional<QString> resume(qint64 pid) override { return send(pid, SIGCONT); }
    std::optional<QString> terminate(qint64 pid) override { return send(pid, SIGTERM); }

private:
    static std::optional<QString> send(qint64 pid, int sig)
    {
        // Never a process group: only yt-dlp itself, not the FFmpeg it may have started.
        if (pid <= 0)
            return QStringLiteral("invalid process id %1").arg(pid);
        // errno is read right after kill fails, before any other call can change it.
        if (::kill(static_cast<pid_t>(pid), sig) == 0)
            return std::nullopt;
        return qt_error_string(errno);
    }
};

#endif

} // namespace

std::shared_ptr<ProcessControl> system_process_control()
{
#ifdef Q_OS_WIN
    // The lambda runs once, on the first call, under the language's guarantee for static
    // initialisation; every later call returns the facility chosen then.
    static const std::shared_ptr<ProcessControl> control = [] {
        auto windows = std::make_shared<WindowsProcessControl>();
        return windows->available() ? std::shared_ptr<ProcessControl>(windows)
                                    : unavailable_process_control();
    }();
#else
    static const std::shared_ptr<ProcessControl> control = std::make_shared<PosixProcessControl>();
#endif
    return control;
}

// A fresh object each time; it holds no state, so copies are interchangeable.
std::shared_ptr<ProcessControl> unavailable_process_control()
{
    return std::make_shared<UnavailableProcessControl>();
}

} // namespace zelvo
