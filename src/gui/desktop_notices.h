#pragma once

#include <QString>
#include <qwindowdefs.h> // WId

#include <functional>
#include <memory>
#include <optional>

namespace zelvo {

// The words of the desktop notification at the end of a queue.
struct NoticeText {
    QString summary;
    QString body;
    bool failure = false; // nothing was downloaded and something failed
    friend bool operator==(const NoticeText &, const NoticeText &) = default;
};

// What the end of a queue says: how many videos were downloaded and how many failed, and where
// to read why. Negative counts count as none.
NoticeText queue_finished_text(int downloaded, int failed);

// The queue's state outside the window: its progress on the task-bar button or dock entry
// during a run, and one notification when it ends, for a user who is looking at another window.
// Each platform shows what it can: on Linux the session bus carries both (the launcher-entry
// API that KDE's and GNOME's docks follow, and the freedesktop notification service); on
// Windows the task-bar button shows the progress; macOS shows nothing. No call waits for the
// desktop: without a bus or a service, nothing is shown and nothing fails. GUI thread only.
class DesktopNotices {
public:
    struct Settings {
        // The desktop entry's id without ".desktop": docks match the progress to the entry by
        // it, and notifications name it as their icon and their sender's entry.
        QString app_id;
        // Who a notification comes from, as the user knows the program.
        QString app_name;
        // The native window whose task-bar button shows the progress (Windows); asked at each
        // change, since the window may be made later. 0 while there is none.
        std::function<WId()> window;
    };

    explicit DesktopNotices(Settings settings);
    ~DesktopNotices();
    DesktopNotices(const DesktopNotices &) = delete;
    DesktopNotices &operator=(const DesktopNotices &) = delete;

    // The queue's progress, 0 to 1, during a run; none hides it. Shown in whole percent: a
    // change smaller than that sends nothing.
    void set_queue_progress(std::optional<double> fraction);
    // Whether the dock entry asks for the user's attention.
    void set_urgent(bool urgent);
    // One notification that the queue has ended; it replaces the previous one.
    void notify_queue_finished(int downloaded, int failed);
    // Shows the file selected in the desktop's file manager. When the desktop cannot, or says
    // no, `otherwise` runs on this thread instead (at once or later); nothing waits for the
    // answer.
    void show_in_file_manager(const QString &path, std::function<void()> otherwise);

    // What docks are shown: the progress and whether it shows, and the attention request.
    struct LauncherState {
        double progress = 0;
        bool progress_visible = false;
        bool urgent = false;
        friend bool operator==(const LauncherState &, const LauncherState &) = default;
    };
    // Each platform's part (desktop_notices_linux.cpp, _windows.cpp, _macos.cpp).
    class Platform;

private:
    void publish();

    std::unique_ptr<Platform> platform_;
    LauncherState state_;
    std::optional<LauncherState> shown_;
};

} // namespace zelvo
