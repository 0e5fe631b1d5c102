#pragma once

#include <QString>

namespace zelvo {

inline const QString APP_NAME = QStringLiteral("Zelvo Video Downloader");
inline const QString APP_VERSION = QStringLiteral("1.0.0");

// Values fixed once before the window exists and only read afterwards.
struct StartupValues {
    bool IS_WINDOWS = false;
    bool IS_MAC = false;
    QString APP_DIR;
    QString FFMPEG_PATH;
    QString YT_DLP_PATH;
    bool process_control_available = false;
};

// "Windows", "Darwin" or "Linux" (any other Unix-like system reports "Linux" as well).
QString os_name();

// Folder of the running executable.
QString get_app_dir();
QString resource_path(const QString &relative_path);

// Joins with the platform separator, adding none when the folder already ends in one.
QString join_path(const QString &folder, const QString &name, bool windows);

// "Videos" in the home folder when it is an existing folder, else the home folder.
QString get_default_videos_folder(const QString &home);
QString get_default_videos_folder();

// A folder or file path as the user typed it, made absolute: a leading "~" alone or before a
// separator is the home folder, a relative path is taken against `current_dir`. The result is
// cleaned (no "." or "..", no trailing separator) and uses the platform's separators. An empty
// text stays empty.
QString absolute_user_path(const QString &typed, const QString &current_dir, const QString &home);

// Where a tool is taken from: outside Windows the file beside the executable when it is an
// executable regular file (a link to one counts, kept as the link's own path), else the bare
// name; on Windows always "<app dir>\<name>.exe".
QString tool_location(const QString &app_dir, const QString &bare_name, bool windows);

// Fixes every start-up value in the documented order; process-control availability is passed
// in because it is decided by the queue core's facility.
StartupValues make_startup_values(bool process_control_available);

// The one set of start-up values of this run; set_startup_values is called once by main.
const StartupValues &startup_values();
void set_startup_values(const StartupValues &values);

} // namespace zelvo
