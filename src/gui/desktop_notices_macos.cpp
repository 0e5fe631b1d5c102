// macOS: no notices. Qt 6.4 has no way to the dock's badge or progress, and the freedesktop
// notification service does not exist there; the window asks for attention through Qt
// (QApplication::alert bounces the dock icon). Finder shows a saved file.

#include "gui/desktop_notices_platform.h"

#include <QProcess>

namespace zelvo {

namespace {

class NoNotices final : public DesktopNotices::Platform {
public:
    void show_launcher(const DesktopNotices::LauncherState &) override {}
    void notify(const NoticeText &) override {}
    // Finder shows the file selected: "open -R".
    void show_in_file_manager(const QString &path, std::function<void()> otherwise) override
    {
        if (!QProcess::startDetached(QStringLiteral("/usr/bin/open"), {QStringLiteral("-R"), path}))
            otherwise();
    }
};

} // namespace

std::unique_ptr<DesktopNotices::Platform>
make_desktop_notices_platform(const DesktopNotices::Settings &)
{
    return std::make_unique<NoNotices>();
}

} // namespace zelvo
