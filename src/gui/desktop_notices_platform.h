#pragma once

// Internal to the desktop notices: what each platform's part does. desktop_notices.cpp forwards
// to it; desktop_notices_linux.cpp, desktop_notices_windows.cpp and desktop_notices_macos.cpp
// each define one, with make_desktop_notices_platform.

#include "gui/desktop_notices.h"

#include <functional>

namespace zelvo {

class DesktopNotices::Platform {
public:
    virtual ~Platform() = default;
    // The whole state each time, changed since the last call.
    virtual void show_launcher(const LauncherState &state) = 0;
    virtual void notify(const NoticeText &text) = 0;
    // `otherwise` runs on the GUI thread when the file manager cannot show the file.
    virtual void show_in_file_manager(const QString &path, std::function<void()> otherwise) = 0;
};

std::unique_ptr<DesktopNotices::Platform>
make_desktop_notices_platform(const DesktopNotices::Settings &settings);

} // namespace zelvo
