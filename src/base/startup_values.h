#pragma once

// The values the program fixes once at start and only reads afterwards. The bottom of the
// program: it includes nothing of the program's own, so every layer may read it.

#include <QString>

namespace zelvo {

inline const QString APP_NAME = QStringLiteral("Zelvo Video Downloader");
inline const QString APP_VERSION = QStringLiteral("1.0.0");

// Fixed once by main before the window exists, then handed down as plain values.
struct StartupValues {
    bool IS_WINDOWS = false;
    bool IS_MAC = false;
    QString APP_DIR;
    QString FFMPEG_PATH;
    QString YT_DLP_PATH;

    // A file of the application directory, such as the window icon.
    QString resource_path(const QString &relative_path) const;
};

} // namespace zelvo
