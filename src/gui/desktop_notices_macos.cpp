// macOS: nothing. Qt 6.4 has no way to the dock's badge or progress, and the freedesktop
// notification service does not exist there; the window asks for attention through Qt
// (QApplication::alert bounces the dock icon).

#include "gui/desktop_notices_platform.h"

namespace zelvo {

namespace {

class NoNotices final : public DesktopNotices::Platform {
public:
    void show_launcher(const DesktopNotices::LauncherState &) override {}
    void notify(const NoticeText &) override {}
};

} // namespace

std::unique_ptr<DesktopNotices::Platform>
make_desktop_notices_platform(const DesktopNotices::Settings &)
{
    return std::make_unique<NoNotices>();
}

} // namespace zelvo
