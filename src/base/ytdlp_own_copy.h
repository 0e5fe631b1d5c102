#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

// The program's own copy of yt-dlp: where it lives, which file of that folder is in use and
// when a newer release was last looked for. Qt Core only; any thread. Every installed release
// is a file of its own, named by its version, and never changes once it is in place: yt-dlp's
// zip application opens its own file again by name each time it loads a module, so a file that
// a running yt-dlp was started from must stay as it is. Which file is in use is a separate small
// record, replaced whole.

namespace zelvo {

// What decides where the own copy lives.
struct DataFolderFacts {
    QString kernel;         // as QSysInfo::kernelType(): "linux", "darwin", "winnt", ...
    QString home;           // the user's home folder
    QString xdg_data_home;  // $XDG_DATA_HOME, outside Windows and macOS
    QString local_app_data; // the local application data folder (%LOCALAPPDATA%), on Windows
};

// The own copy's folder: on Windows "<local app data>/Zelvo Video Downloader/yt-dlp", on macOS
// "~/Library/Application Support/Zelvo Video Downloader/yt-dlp", elsewhere
// "$XDG_DATA_HOME/zelvo-video-downloader/yt-dlp" (an unset or relative $XDG_DATA_HOME counts as
// ~/.local/share). Empty when the facts give no folder.
QString own_ytdlp_folder(const DataFolderFacts &facts);
// The same for this user on this computer.
QString own_ytdlp_folder();

// The record of the copy in use, the file OWN_COPY_RECORD_FILE in the folder.
struct OwnCopyRecord {
    QString current;  // file name in the folder, e.g. "yt-dlp-2026.08.19"
    QString version;  // its `--version` answer when it was installed
    QString previous; // the file in use before it, kept; empty when none
};

inline const QString OWN_COPY_RECORD_FILE = QStringLiteral("current");
// Its modification time is when a newer release was last looked for.
inline const QString LAST_CHECK_FILE = QStringLiteral("last-check");

// Lines "current=<file>", "version=<version>" and, optionally, "previous=<file>"; other keys
// are passed over. Files must be plain names of installed copies ("yt-dlp-<version>...").
std::optional<OwnCopyRecord> parse_own_copy_record(const QByteArray &text);
QByteArray own_copy_record_text(const OwnCopyRecord &record);
// A name the installer gives an installed copy: no folder part, nothing to climb out with.
bool is_own_copy_file_name(const QString &name);

std::optional<OwnCopyRecord> read_own_copy_record(const QString &folder);

struct OwnYtdlp {
    QString path; // full path of the versioned file
    QString version;
};

// The own copy in use: the file the record names, when it is a regular executable file (not a
// link). The path is that of the versioned file itself, never a stable name, so that a yt-dlp
// started with it keeps its file whatever a later refresh does.
std::optional<OwnYtdlp> find_own_ytdlp(const QString &folder);

// How long after one look for a newer release the next is due, at most.
inline constexpr std::chrono::hours YTDLP_CHECK_INTERVAL{6};

// A look for a newer release is due when none was made, when the last is interval or more ago,
// or when it lies ahead of now (the clock was set back).
bool is_check_due(const std::optional<QDateTime> &last_check, const QDateTime &now,
                  std::chrono::seconds interval);
// When the last look was made: the modification time of LAST_CHECK_FILE.
std::optional<QDateTime> last_check_time(const QString &folder);

} // namespace zelvo
