// The job unit against real processes. Built with MinGW-w64 and run under Wine by
// scripts/check-windows.sh; it runs the same on Windows. No Qt, like the unit itself.
//
// The program plays four parts: without arguments it is the test; "child <folder>" starts a
// grandchild and then counts; "leaver <folder>" starts a grandchild and exits at once, as a
// yt-dlp that dies before its FFmpeg; "grandchild <folder>" counts. Each counter lives in a file
// of the folder with the process id, so the test sees from outside whether a process runs.
#include "process/windows_job.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>

using zelvo::windows_job::Job;

namespace {

constexpr DWORD WAIT_MS = 10000;
constexpr unsigned EXIT_CODE = 7;

int passed = 0;
int failed = 0;

std::string narrow(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
    return result;
}

void check(bool ok, const char *what, const std::wstring &detail = {})
{
    ++(ok ? passed : failed);
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what, detail.empty() ? "" : ": ",
                narrow(detail).c_str());
    std::fflush(stdout);
}

std::wstring describe(const std::optional<std::wstring> &failure)
{
    return failure ? *failure : std::wstring();
}

bool wait_until(const std::function<bool()> &condition, DWORD ms = WAIT_MS)
{
    const ULONGLONG end = GetTickCount64() + ms;
    while (!condition()) {
        if (GetTickCount64() >= end)
            return false;
        Sleep(20);
    }
    return true;
}

std::wstring counter_path(const std::wstring &folder, const wchar_t *role)
{
    return folder + L"\\" + role + L".txt";
}

// Counts until killed, rewriting "<pid> <count>" at the start of the file each time. The
// two minutes' limit only matters when the job failed to end the process.
int count_forever(const std::wstring &path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    const ULONGLONG end = GetTickCount64() + 2 * 60 * 1000;
    for (unsigned long count = 1; GetTickCount64() < end; ++count) {
        char line[32];
        const int length =
            std::snprintf(line, sizeof(line), "%10lu %10lu\n", GetCurrentProcessId(), count);
        DWORD written = 0;
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
        Sleep(5);
    }
    return 3;
}

bool start(const std::wstring &self, const std::wstring &role, const std::wstring &folder,
           DWORD flags, PROCESS_INFORMATION &process)
{
    std::wstring command_line = L"\"" + self + L"\" " + role + L" \"" + folder + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    process = {};
    return CreateProcessW(self.c_str(), command_line.data(), nullptr, nullptr, FALSE, flags,
                          nullptr, nullptr, &startup, &process);
}

int run_child(const std::wstring &self, const std::wstring &folder, bool leave)
{
    PROCESS_INFORMATION grandchild;
    if (!start(self, L"grandchild", folder, CREATE_NO_WINDOW, grandchild))
        return 4;
    CloseHandle(grandchild.hThread);
    CloseHandle(grandchild.hProcess);
    if (leave)
        return 0;
    return count_forever(counter_path(folder, L"child"));
}

struct Counter {
    DWORD pid = 0;
    unsigned long count = 0; // 0: not written yet
};

Counter read_counter(const std::wstring &path)
{
    Counter counter;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return counter;
    char line[32] = {};
    DWORD read = 0;
    if (ReadFile(file, line, sizeof(line) - 1, &read, nullptr) && read == 22) {
        char *rest = nullptr;
        counter.pid = std::strtoul(line, &rest, 10);
        counter.count = std::strtoul(rest, nullptr, 10);
    }
    CloseHandle(file);
    return counter;
}

// The child and the grandchild of one test run, seen through their counter files.
struct Tree {
    std::wstring folder;
    PROCESS_INFORMATION child{};
    HANDLE grandchild = nullptr;

    Counter child_counter() const { return read_counter(counter_path(folder, L"child")); }
    Counter grandchild_counter() const { return read_counter(counter_path(folder, L"grandchild")); }

    // Both counters above these values.
    bool both_past(unsigned long child_count, unsigned long grandchild_count) const
    {
        return child_counter().count > child_count && grandchild_counter().count > grandchild_count;
    }

    bool ended_with(HANDLE process, DWORD code) const
    {
        DWORD exit_code = 0;
        return process && WaitForSingleObject(process, WAIT_MS) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(process, &exit_code) && exit_code == code;
    }

    ~Tree()
    {
        if (child.hProcess) {
            TerminateProcess(child.hProcess, 1);
            CloseHandle(child.hProcess);
            CloseHandle(child.hThread);
        }
        if (grandchild) {
            TerminateProcess(grandchild, 1);
            CloseHandle(grandchild);
        }
        DeleteFileW(counter_path(folder, L"child").c_str());
        DeleteFileW(counter_path(folder, L"grandchild").c_str());
        RemoveDirectoryW(folder.c_str());
    }
};

std::wstring make_folder(const wchar_t *name)
{
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring folder = std::wstring(temp, length) + L"zelvo-job-test-" +
                          std::to_wstring(GetCurrentProcessId()) + L"-" + name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Starts the child suspended, adopts it and waits for both processes to count. False, with the
// failures printed, when that did not happen.
bool start_tree(Job &job, const std::wstring &self, Tree &tree)
{
    if (!start(self, L"child", tree.folder, CREATE_SUSPENDED | CREATE_NO_WINDOW, tree.child)) {
        check(false, "the child starts suspended",
              zelvo::windows_job::error_message(GetLastError()));
        return false;
    }
    const std::optional<std::wstring> adopted = job.adopt(tree.child.dwProcessId);
    check(!adopted, "adopt of the suspended child succeeds", describe(adopted));
    if (adopted)
        return false;
    const bool running = wait_until([&] { return tree.both_past(0, 0); });
    check(running, "the child and the grandchild it starts both run");
    if (!running)
        return false;
    tree.grandchild =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                    tree.grandchild_counter().pid);
    // At least the two: Wine also puts the console host it starts for each CREATE_NO_WINDOW
    // process into the job. That the grandchild is in the job shows in the exit code that
    // terminate gives it.
    unsigned long active = 0;
    const bool both_in_job = wait_until([&] { return (active = job.active_processes()) >= 2; });
    check(both_in_job, "the job counts both as active", L"active: " + std::to_wstring(active));
    return tree.grandchild != nullptr;
}

void suspend_resume_terminate(const std::wstring &self)
{
    Job job;
    check(job.valid(), "a job object is created");
    Tree tree{make_folder(L"control")};
    if (!start_tree(job, self, tree))
        return;

    const std::optional<std::wstring> suspended = job.suspend();
    check(!suspended, "suspend succeeds", describe(suspended));
    Sleep(100); // a write under way when the threads stopped has ended by now
    const Counter child = tree.child_counter();
    const Counter grandchild = tree.grandchild_counter();
    Sleep(500);
    const Counter child_later = tree.child_counter();
    const Counter grandchild_later = tree.grandchild_counter();
    check(child_later.count == child.count && grandchild_later.count == grandchild.count,
          "suspend: neither counter moves for 500 ms",
          L"child " + std::to_wstring(child.count) + L" -> " + std::to_wstring(child_later.count) +
              L", grandchild " + std::to_wstring(grandchild.count) + L" -> " +
              std::to_wstring(grandchild_later.count));

    const std::optional<std::wstring> resumed = job.resume();
    check(!resumed, "resume succeeds", describe(resumed));
    check(wait_until([&] { return tree.both_past(child.count, grandchild.count); }),
          "resume: both counters move again");

    const std::optional<std::wstring> terminated = job.terminate(EXIT_CODE);
    check(!terminated, "terminate succeeds", describe(terminated));
    check(wait_until([&] { return job.active_processes() == 0; }),
          "terminate: the job becomes empty");
    check(tree.ended_with(tree.child.hProcess, EXIT_CODE),
          "terminate: the child ended with its code");
    check(tree.ended_with(tree.grandchild, EXIT_CODE),
          "terminate: the grandchild ended with its code");
}

void closing_the_job_ends_the_tree(const std::wstring &self)
{
    auto job = std::make_unique<Job>();
    Tree tree{make_folder(L"close")};
    if (!start_tree(*job, self, tree))
        return;
    job.reset();
    const auto ended = [](HANDLE process) {
        return WaitForSingleObject(process, WAIT_MS) == WAIT_OBJECT_0;
    };
    check(ended(tree.child.hProcess) && ended(tree.grandchild),
          "closing the job ends the child and the grandchild");
}

// The child exits on its own while its grandchild runs on, as a yt-dlp killed before its
// FFmpeg: the grandchild is still in the job, and ending the job (closing it, or terminating it
// as the tree does when its first process has exited) ends the grandchild.
void grandchild_outlives_the_child(const std::wstring &self, bool close)
{
    auto job = std::make_unique<Job>();
    Tree tree{make_folder(close ? L"leaver-close" : L"leaver-terminate")};
    if (!start(self, L"leaver", tree.folder, CREATE_SUSPENDED | CREATE_NO_WINDOW, tree.child)) {
        check(false, "the leaving child starts suspended",
              zelvo::windows_job::error_message(GetLastError()));
        return;
    }
    const std::optional<std::wstring> adopted = job->adopt(tree.child.dwProcessId);
    check(!adopted, "adopt of the leaving child succeeds", describe(adopted));
    if (adopted)
        return;
    check(tree.ended_with(tree.child.hProcess, 0), "the child exits on its own with code 0");
    const bool counting = wait_until([&] { return tree.grandchild_counter().count > 0; });
    check(counting, "the grandchild runs on after the child has exited");
    if (!counting)
        return;
    tree.grandchild =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                    tree.grandchild_counter().pid);
    const unsigned long before = tree.grandchild_counter().count;
    check(tree.grandchild && wait_until([&] { return tree.grandchild_counter().count > before; }),
          "the grandchild is still counting");
    check(job->active_processes() >= 1, "the job still counts the grandchild",
          L"active: " + std::to_wstring(job->active_processes()));
    if (close) {
        job.reset();
        check(tree.grandchild && WaitForSingleObject(tree.grandchild, WAIT_MS) == WAIT_OBJECT_0,
              "closing the job ends the grandchild the child left behind");
    } else {
        const std::optional<std::wstring> terminated = job->terminate(EXIT_CODE);
        check(!terminated, "terminate after the child has gone succeeds", describe(terminated));
        check(tree.ended_with(tree.grandchild, EXIT_CODE),
              "terminate ends the grandchild the child left behind, with the job's code");
    }
}

void failures_are_reported()
{
    Job job;
    // Id 0 is the idle process, which no program may open.
    const std::optional<std::wstring> adopted = job.adopt(0);
    check(adopted && !adopted->empty(), "adopt of a process that cannot be opened gives a message",
          describe(adopted));

    const std::optional<std::wstring> suspended = job.suspend();
    const std::optional<std::wstring> resumed = job.resume();
    check(!suspended && !resumed && job.active_processes() == 0,
          "an empty job suspends and resumes", describe(suspended) + describe(resumed));

    const std::wstring message = zelvo::windows_job::error_message(ERROR_ACCESS_DENIED);
    check(!message.empty() && message != L"error 5" && message.back() != L'\n' &&
              message.back() != L'\r',
          "error_message gives the system's text without a line end", message);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    wchar_t self[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return 5;
    if (argc == 3 && std::wcscmp(argv[1], L"child") == 0)
        return run_child(self, argv[2], false);
    if (argc == 3 && std::wcscmp(argv[1], L"leaver") == 0)
        return run_child(self, argv[2], true);
    if (argc == 3 && std::wcscmp(argv[1], L"grandchild") == 0)
        return count_forever(counter_path(argv[2], L"grandchild"));

    suspend_resume_terminate(self);
    closing_the_job_ends_the_tree(self);
    grandchild_outlives_the_child(self, true);
    grandchild_outlives_the_child(self, false);
    failures_are_reported();
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
