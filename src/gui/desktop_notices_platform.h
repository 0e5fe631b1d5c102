#pragma once

// Internal to the desktop notices: what each platform's part does. desktop_notices.cpp forwards
// to it; desktop_notices_linux.cpp, desktop_notices_windows.cpp and desktop_notices_macos.cpp
// each define one, with make_desktop_notices_platform.

#include "gui/desktop_notices.h"

namespace zelvo {

class DesktopNotices::Platform {
public:
    virtual ~Platform() = default;
    // The whole state each time, changed since the last call.
    virtual void show_launcher(const LauncherState &state) = 0;
    virtual void notify(const NoticeText &text) = 0;
};

std::unique_ptr<DesktopNotices::Platform>
make_desktop_notices_platform(const DesktopNotices::Settings &settings);

} // namespace zelvo
