/*
 * Builds the main window for a test the way the program does: fills MyApp::Dependencies from a
 * TestWindowSetup and the given desktop, and puts MyApp on a new QMainWindow. test_values supplies
 * the running system's platform flags together with the given folder and tool paths.
 */
#include "support/test_window.h"

#include "base/system.h"

namespace zelvo::test {

TestWindow make_test_window(Desktop &desktop, const TestWindowSetup &setup)
{
    MyApp::Dependencies deps;
    deps.desktop = &desktop;
    deps.control = setup.control;
    deps.menu.site_base_url = setup.site_base_url;
    deps.menu.is_windows = setup.values.IS_WINDOWS;
    deps.menu.is_mac = setup.values.IS_MAC;
    deps.menu.app_dir = setup.values.APP_DIR;
    deps.menu.invocation_path = setup.invocation_path;
    deps.menu.network_timeout = setup.network_timeout;
    // Only a probe that is set replaces the one Dependencies starts with.
    if (setup.probe)
        deps.probe = setup.probe;
    deps.locate_tools = setup.locate_tools;
    deps.own_ytdlp = setup.own_ytdlp;
    TestWindow window;
    window.root = std::make_unique<QMainWindow>();
    window.app = new MyApp(window.root.get(), setup.values, std::move(deps));
    return window;
}

StartupValues test_values(const QString &app_dir, const QString &ytdlp, const QString &ffmpeg)
{
    StartupValues values;
    // Any other system name leaves both flags false.
    values.IS_WINDOWS = os_name() == QLatin1String("Windows");
    values.IS_MAC = os_name() == QLatin1String("Darwin");
    values.APP_DIR = app_dir;
    values.YT_DLP_PATH = ytdlp;
    values.FFMPEG_PATH = ffmpeg;
    return values;
}

} // namespace zelvo::test
