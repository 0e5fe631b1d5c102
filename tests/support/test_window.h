#pragma once

// The main window as the program builds it, for tests, the screenshot and the benchmarks: MyApp
// on a QMainWindow, with the desktop replaced and the menu's version check sent to a port that
// refuses at once.

#include "base/startup_values.h"
#include "gui/my_app.h"

#include <QMainWindow>

#include <chrono>
#include <memory>

namespace zelvo::test {

struct TestWindowSetup {
    // The application folder, the tool locations and the platform flags.
    StartupValues values;
    // The process-control facility; none: not available.
    std::shared_ptr<ProcessControl> control;
    // Empty: the real probe.
    ProbeFunction probe;
    // Where the tools are before each probe and run; empty: the locations of `values`.
    std::function<ToolPaths()> locate_tools;
    QString site_base_url = QStringLiteral("https://127.0.0.1:1");
    std::chrono::milliseconds network_timeout{500};
    QString invocation_path;
    // The program's own copy of yt-dlp; none by default, so that no test reaches the user's.
    MyApp::Dependencies::OwnYtdlp own_ytdlp;
};

struct TestWindow {
    std::unique_ptr<QMainWindow> root;
    MyApp *app = nullptr; // owned by root
};

// Builds the window, not yet shown. `desktop` must outlive it.
TestWindow make_test_window(Desktop &desktop, const TestWindowSetup &setup);

// The values of this system with the given application folder and tool locations.
StartupValues test_values(const QString &app_dir, const QString &ytdlp, const QString &ffmpeg);

} // namespace zelvo::test
