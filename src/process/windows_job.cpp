#include "process/windows_job.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

namespace zelvo::windows_job {

namespace {

enum class Action { Suspend, Resume };

// Suspending a whole process has no documented Win32 call; ntdll's pair acts on every thread of
// it at once. Without them, the threads are suspended one by one from a snapshot.
using NtProcessCall = LONG(NTAPI *)(HANDLE);

// STATUS_PROCESS_IS_TERMINATING: the process is ending, there is nothing left to hold.
constexpr LONG PROCESS_IS_TERMINATING = static_cast<LONG>(0xC000010AUL);

NtProcessCall nt_process_call(const char *name)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return nullptr;
    // GetProcAddress gives every export one generic type; the cast through void (*)(), which GCC
    // accepts towards any function type, states that the call's real type is vouched for here.
    return reinterpret_cast<NtProcessCall>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, name)));
}

struct NtCalls {
    NtProcessCall suspend = nt_process_call("NtSuspendProcess");
    NtProcessCall resume = nt_process_call("NtResumeProcess");
};

const NtCalls &nt_calls()
{
    static const NtCalls calls;
    return calls;
}

std::wstring last_error_message()
{
    return error_message(GetLastError());
}

std::wstring not_created()
{
    return L"the job object could not be created";
}

std::wstring hex(unsigned long value)
{
    const wchar_t *digits = L"0123456789ABCDEF";
    std::wstring text(8, L'0');
    for (std::size_t i = text.size(); i-- > 0; value >>= 4)
        text[i] = digits[value & 0xF];
    return L"0x" + text;
}

// The fallback: each thread on its own. A thread that starts meanwhile is missed, which is why
// ntdll's calls come first.
std::optional<std::wstring> each_thread(DWORD pid, Action action)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return last_error_message();
    std::optional<std::wstring> failure;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more;
         entry.dwSize = sizeof(entry), more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid)
            continue;
        const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (!thread) {
            if (GetLastError() != ERROR_INVALID_PARAMETER && !failure) // not merely ended
                failure = last_error_message();
            continue;
        }
        const DWORD previous =
            action == Action::Suspend ? SuspendThread(thread) : ResumeThread(thread);
        if (previous == static_cast<DWORD>(-1) && !failure)
            failure = last_error_message();
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return failure;
}

// The process handle needs PROCESS_SUSPEND_RESUME.
std::optional<std::wstring> act_on_process(HANDLE process, DWORD pid, Action action)
{
    const bool suspend = action == Action::Suspend;
    const NtProcessCall call = suspend ? nt_calls().suspend : nt_calls().resume;
    if (!call)
        return each_thread(pid, action);
    const LONG status = call(process);
    if (status >= 0 || status == PROCESS_IS_TERMINATING)
        return std::nullopt;
    return std::wstring(suspend ? L"NtSuspendProcess" : L"NtResumeProcess") +
           L" failed with status " + hex(static_cast<unsigned long>(status));
}

// The ids of the job's processes; asked again with more room while the job holds more than the
// list could take.
std::optional<std::wstring> process_ids(HANDLE job, std::vector<DWORD> &ids)
{
    constexpr std::size_t header = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
    static_assert(header % sizeof(ULONG_PTR) == 0);
    std::size_t room = 16;
    for (;;) {
        std::vector<ULONG_PTR> buffer(header / sizeof(ULONG_PTR) + room);
        auto *list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST *>(buffer.data());
        const BOOL ok = QueryInformationJobObject(
            job, JobObjectBasicProcessIdList, list,
            static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)), nullptr);
        if (!ok && GetLastError() != ERROR_MORE_DATA)
            return last_error_message();
        if (ok && list->NumberOfProcessIdsInList >= list->NumberOfAssignedProcesses) {
            const ULONG_PTR *first = buffer.data() + header / sizeof(ULONG_PTR);
            ids.assign(first, first + list->NumberOfProcessIdsInList);
            return std::nullopt;
        }
        if (room >= 65536)
            return L"the job's process list does not fit in " + std::to_wstring(room) + L" ids";
        room = std::max<std::size_t>(room * 2, list->NumberOfAssignedProcesses + 8);
    }
}

std::optional<std::wstring> act_on_member(HANDLE job, DWORD pid, Action action)
{
    // IsProcessInJob accepts the limited query right on Windows; Wine wants the full one.
    const HANDLE process =
        OpenProcess(PROCESS_SUSPEND_RESUME | PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (!process) {
        if (GetLastError() == ERROR_INVALID_PARAMETER)
            return std::nullopt; // ended since the listing
        return last_error_message();
    }
    // Between the listing and the opening, the id may have gone to a process outside the job.
    BOOL in_job = FALSE;
    std::optional<std::wstring> failure;
    if (!IsProcessInJob(process, job, &in_job))
        failure = last_error_message();
    else if (in_job)
        failure = act_on_process(process, pid, action);
    CloseHandle(process);
    return failure;
}

std::optional<std::wstring> act_on_job(HANDLE job, Action action)
{
    if (!job)
        return not_created();
    // A process not suspended yet may start another meanwhile, which only the next listing
    // shows: list again until a listing brings no new id. The bound stops a process that starts
    // others endlessly from holding the caller here.
    std::set<DWORD> done;
    std::optional<std::wstring> failure;
    for (int listing = 0; listing < 16; ++listing) {
        std::vector<DWORD> ids;
        if (std::optional<std::wstring> error = process_ids(job, ids))
            return error;
        bool new_ids = false;
        for (const DWORD pid : ids) {
            if (!done.insert(pid).second)
                continue;
            new_ids = true;
            std::optional<std::wstring> error = act_on_member(job, pid, action);
            if (error && !failure)
                failure = std::move(error);
        }
        if (!new_ids)
            break;
    }
    return failure;
}

} // namespace

Job::Job()
{
    // Not inheritable (no security attributes), so no child holds a handle that would keep the
    // job, and its processes, alive after this object closes its own.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        CloseHandle(job); // a job that could leave processes behind is no use
        return;
    }
    handle_ = job;
}

Job::~Job()
{
    if (handle_)
        CloseHandle(handle_);
}

bool Job::valid() const
{
    return handle_ != nullptr;
}

std::optional<std::wstring> Job::adopt(unsigned long pid)
{
    if (!handle_)
        return not_created();
    const HANDLE process =
        OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE | PROCESS_SUSPEND_RESUME |
                        PROCESS_QUERY_LIMITED_INFORMATION,
                    FALSE, pid);
    if (!process)
        return last_error_message();
    // Since Windows 8 jobs nest: this works when the program itself runs inside a job (a
    // launcher's, a terminal's). Windows 7 refuses it there with "Access is denied" unless the
    // outer job allows breaking away.
    std::optional<std::wstring> failure;
    if (!AssignProcessToJobObject(handle_, process))
        failure = last_error_message();
    else
        failure = act_on_process(process, pid, Action::Resume);
    CloseHandle(process);
    return failure;
}

std::optional<std::wstring> Job::suspend()
{
    return act_on_job(handle_, Action::Suspend);
}

std::optional<std::wstring> Job::resume()
{
    return act_on_job(handle_, Action::Resume);
}

std::optional<std::wstring> Job::terminate(unsigned exit_code)
{
    if (!handle_)
        return not_created();
    if (!TerminateJobObject(handle_, exit_code))
        return last_error_message();
    return std::nullopt;
}

unsigned long Job::active_processes() const
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!handle_ || !QueryInformationJobObject(handle_, JobObjectBasicAccountingInformation, &info,
                                               sizeof(info), nullptr))
        return 0;
    return info.ActiveProcesses;
}

std::wstring error_message(unsigned long code)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    if (length == 0 || !buffer)
        return L"error " + std::to_wstring(code);
    std::wstring message(buffer, length);
    LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
        message.pop_back();
    return message;
}

} // namespace zelvo::windows_job
