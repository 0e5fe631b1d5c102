#pragma once

#include "gui/my_app.h"
#include "gui/widgets.h"
#include "support/recording_desktop.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

namespace zelvo::bench {

struct WindowSetup {
    QString ytdlp;
    QString ffmpeg;
    QString app_dir;       // icon.png and current_version.txt
    QString site_base_url; // the version check's target
    QString invocation_path;
    ProbeFunction probe;                 // empty: the real probe
    bool system_process_control = false; // as the program decides it at start
    // The program's own copy of yt-dlp, and where newer releases are looked for; empty: none.
    QString own_ytdlp_folder;
    QString ytdlp_releases_url;
};

// The whole main window as the program builds it, with the desktop replaced.
struct BenchWindow {
    // Boxes are written down instead of shown, so that a run never waits for a person.
    test::RecordingDesktop desktop;
    std::unique_ptr<QMainWindow> root;
    MyApp *app = nullptr; // owned by root
};

std::unique_ptr<BenchWindow> make_window(const WindowSetup &setup);

// The same kinds and numbers of widgets in the same grid, with none of the program behind them.
std::unique_ptr<QMainWindow> make_bare_window(const QString &app_dir);

// Shows the window and returns once it has been exposed, or false after timeout_ms.
bool show_and_wait_exposed(QWidget *window, int timeout_ms = 10'000);

} // namespace zelvo::bench
