#include "app/quit_on_signals.h"
#include "app/signal_start_state.h"
#include "app/site.h"
#include "app/startup.h"
#include "base/tool_lookup.h"
#include "base/ytdlp_own_copy.h"
#include "gui/my_app.h"
#include "gui/qt_desktop.h"
#include "process/process_control.h"
#include "usage/usage_report.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QWindow>

int main(int argc, char *argv[])
{
    // First of all, while no thread exists: a thread takes the signal mask of the one that
    // makes it.
    zelvo::reset_inherited_signal_state();
    // Qt is shown the program's name only: the program takes no command-line options, not
    // even Qt's own.
    int qt_argc = argc > 0 ? 1 : 0;
    QApplication app(qt_argc, argv);
    // Matches the windows to the installed launcher (dock and task switcher icon, X11 and Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral(ZELVO_APP_ID));

    // Whether the process-control facility is there is found out once, here.
    const auto control = zelvo::system_process_control();
    const zelvo::StartupValues values = zelvo::make_startup_values();

    zelvo::UsageSettings usage;
    usage.site_base_url = zelvo::site_base_url();
    usage.is_windows = values.IS_WINDOWS;
    usage.is_mac = values.IS_MAC;
    zelvo::start_usage_report(zelvo::APP_NAME, zelvo::APP_VERSION, usage);

    // The task-bar button of the main window shows the queue's progress (Windows).
    QMainWindow *main_window = nullptr;
    zelvo::QtDesktop desktop({QStringLiteral(ZELVO_APP_ID), zelvo::APP_NAME, [&main_window] {
                                  const QWindow *shown =
                                      main_window ? main_window->windowHandle() : nullptr;
                                  return shown ? shown->winId() : WId(0);
                              }});
    // Owns MyApp, so the queue (and a running download) ends before the application object.
    QMainWindow window;
    main_window = &window;
    zelvo::MyApp::Dependencies deps;
    deps.desktop = &desktop;
    deps.control = control;
    deps.own_ytdlp.folder = zelvo::own_ytdlp_folder();
    deps.locate_tools = [app_dir = values.APP_DIR, windows = values.IS_WINDOWS,
                         own = deps.own_ytdlp.folder] {
        return zelvo::locate_tools(app_dir, windows, own);
    };
    deps.menu.site_base_url = zelvo::site_base_url();
    deps.menu.is_windows = values.IS_WINDOWS;
    deps.menu.is_mac = values.IS_MAC;
    deps.menu.app_dir = values.APP_DIR;
    deps.menu.invocation_path = argc > 0 ? QFile::decodeName(argv[0]) : QString();
    new zelvo::MyApp(&window, values, std::move(deps));
    window.show();
    // Signals quit as Exit does, so the teardown above ends a running download.
    zelvo::install_quit_on_signals(app);
    return app.exec();
}
