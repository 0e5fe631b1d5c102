#pragma once

#include "menu/desktop.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>

class QMainWindow;
class QMenuBar;
class QUrl;

namespace zelvo {

// Where the menu looks and how long it waits; main fills it from the start-up values.
struct MenuSettings {
    QString site_base_url; // https, no trailing slash
    bool is_windows = false;
    bool is_mac = false;
    QString app_dir;                                  // holds current_version.txt
    QString invocation_path;                          // argv[0], for finding the updater
    std::chrono::milliseconds network_timeout{2000};  // each network wait of the version check
    std::chrono::milliseconds overall_timeout{10000}; // the whole version check
    QList<QSslCertificate> extra_ca_certificates;     // tests trust their own throwaway CA
    // What "Update yt-dlp" does; the window gives it. The entry is there either way.
    std::function<void()> update_ytdlp;
};

struct VersionCheck {
    QString latest_version;
    bool offline = true;
};

// A version label is short; a longer answer is no version file and counts as offline.
inline constexpr qint64 max_version_file_bytes = 256;

QString load_version(const QString &app_dir);
VersionCheck get_latest_version(const MenuSettings &settings);
QString version_file_url(const MenuSettings &settings);

// Folder the updater is looked for in: that of argv[0] taken against the current folder, or
// the folder where the search path finds a bare name; app_dir when argv[0] gives neither.
QString updater_base_folder(const QString &invocation_path, const QString &current_dir,
                            const QString &app_dir);
QString updater_file_name(bool is_windows);

// Starts the updater; reports problems through desktop's boxes.
void run_updater(const MenuSettings &settings, Desktop &desktop, QWidget *parent);

// The box a link entry shows when the desktop cannot open its address.
inline const QString LINK_NOT_OPENED_TITLE = QStringLiteral("Link Not Opened");
QString link_not_opened_text(const QUrl &url);

// Builds the "Menu" cascade, attaches the bar to root and returns it. Runs the version check.
// desktop must outlive root.
QMenuBar *create_main_menu(QMainWindow *root, const MenuSettings &settings, Desktop &desktop);

} // namespace zelvo
