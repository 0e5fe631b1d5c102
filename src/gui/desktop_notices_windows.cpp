// Windows: the queue's progress on the window's task-bar button (ITaskbarList3). Windows has no
// freedesktop notifications; asking for attention flashes the button, which the window does
// through Qt (QApplication::alert).

#include "gui/desktop_notices_platform.h"

#include <QDir>
#include <QProcess>

#include <cmath>

#include <qt_windows.h>
#include <shobjidl.h>

namespace zelvo {

namespace {

class TaskbarNotices final : public DesktopNotices::Platform {
public:
    explicit TaskbarNotices(const DesktopNotices::Settings &settings)
        : window_(settings.window)
    {
    }

    ~TaskbarNotices() override
    {
        if (taskbar_)
            taskbar_->Release();
        if (com_initialised_)
            CoUninitialize();
    }

    void show_launcher(const DesktopNotices::LauncherState &state) override
    {
        const HWND window = window_ ? reinterpret_cast<HWND>(window_()) : nullptr;
        ITaskbarList3 *taskbar = window ? taskbar_list() : nullptr;
        if (!taskbar)
            return;
        // A button that is not there yet (the window not shown) just answers with an error.
        if (!state.progress_visible) {
            taskbar->SetProgressState(window, TBPF_NOPROGRESS);
            return;
        }
        constexpr ULONGLONG steps = 1000;
        taskbar->SetProgressState(window, TBPF_NORMAL);
        taskbar->SetProgressValue(window, ULONGLONG(std::lround(state.progress * steps)), steps);
    }

    void notify(const NoticeText &) override {}

    // Explorer shows the file selected: "/select," then the path, as its own argument.
    void show_in_file_manager(const QString &path, std::function<void()> otherwise) override
    {
        if (!QProcess::startDetached(QStringLiteral("explorer.exe"),
                                     {QStringLiteral("/select,"), QDir::toNativeSeparators(path)}))
            otherwise();
    }

private:
    // Made at the first use; none when the shell offers none.
    ITaskbarList3 *taskbar_list()
    {
        if (tried_)
            return taskbar_;
        tried_ = true;
        // Qt has set this thread up for COM already; S_FALSE says so and is balanced all the same.
        const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        com_initialised_ = SUCCEEDED(init);
        ITaskbarList3 *taskbar = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITaskbarList3, reinterpret_cast<void **>(&taskbar))))
            return nullptr;
        if (FAILED(taskbar->HrInit())) {
            taskbar->Release();
            return nullptr;
        }
        taskbar_ = taskbar;
        return taskbar_;
    }

    std::function<WId()> window_;
    ITaskbarList3 *taskbar_ = nullptr;
    bool tried_ = false;
    bool com_initialised_ = false;
};

} // namespace

std::unique_ptr<DesktopNotices::Platform>
make_desktop_notices_platform(const DesktopNotices::Settings &settings)
{
    return std::make_unique<TaskbarNotices>(settings);
}

} // namespace zelvo
