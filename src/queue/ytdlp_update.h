#pragma once

// Thread: update_ytdlp() and gather_release_system() run on the thread that calls them, which
// must be one of their own, never the GUI thread: they block until done, in event loops of their
// own, and start short-lived processes that are tied to that thread until they end. Everything
// else here is pure and runs on any thread.

#include "net/download.h"
#include "ytdlp/release_files.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

namespace zelvo {

// Where a release comes from, which key must have signed it, where it goes and how long each
// step may take. default_ytdlp_update_settings() gives the program's; tests give their own.
struct YtdlpUpdateSettings {
    QString releases_url;   // https, no trailing slash; files are "<releases_url>/<name>"
    QByteArray signing_key; // ASCII-armoured OpenPGP public key that signs SHA2-256SUMS
    QString folder;         // the own copy's folder (own_ytdlp_folder())
    ReleaseFileChoice release_file;
    QList<QSslCertificate> extra_ca_certificates; // tests trust their own throwaway CA
    // SHA2-256SUMS and its signature: a few hundred bytes each.
    DownloadLimits list_limits{std::chrono::seconds(15), std::chrono::seconds(60), 64 * 1024};
    // The release file: some 35 MB for the largest, so slow connections get their time.
    DownloadLimits release_limits{std::chrono::seconds(30), std::chrono::minutes(30),
                                  64 * 1024 * 1024};
    // The new file's `--version` run; a stand-alone build unpacks itself first.
    std::chrono::milliseconds version_limit{60'000};
    // Installed copies other than the one in use and the one before it go at the end. The
    // program keeps them instead, while a yt-dlp it started may still run one, and removes
    // them with remove_older_own_copies() once none does.
    bool remove_older_copies = true;
    // Set: the release is to replace this file (a yt-dlp beside the program) rather than go into
    // the own copy's folder. It is checked in the same way and made ready beside the file
    // (Staged); install_staged_ytdlp() puts it in place.
    QString replace_file;
};

// The facts the release file is chosen by, for this computer. Asks python3 for its version
// only where the choice depends on it (a process of some 20 ms), at most `limit`.
ReleaseSystem gather_release_system(std::chrono::milliseconds limit = std::chrono::seconds(10));

// The built-in release folder and key, this user's own-copy folder and the release file for
// `system`.
YtdlpUpdateSettings default_ytdlp_update_settings(const ReleaseSystem &system);

enum class YtdlpUpdateOutcome {
    Installed, // a newer (or repaired) copy is now in use
    UpToDate,  // the copy in use is the newest release; nothing changed
    Failed,    // nothing changed; see failure and the texts
    Cancelled, // nothing changed
    Staged,    // replace_file: the checked release waits beside it; nothing changed yet
};

enum class YtdlpUpdateFailure {
    None,
    NoReleaseForSystem, // yt-dlp offers nothing that runs here
    FolderNotWritable,
    Busy, // another update of the same folder is under way
    NoConnection,
    Refused,
    NotSecure, // a certificate not accepted, or a redirect to plain http
    TimedOut,  // the server stopped answering
    TooSlow,   // the whole download went past its time
    ServerError,
    TooLarge,
    Truncated,
    BadAnswer,
    BadSignature,    // SHA2-256SUMS is not signed by the built-in key
    BadChecksumList, // SHA2-256SUMS is signed but cannot be read
    NotInRelease,    // SHA2-256SUMS lists no file of this system's name
    HashMismatch,    // the release file is not the one the signed list names
    HtmlPage,        // ... and is a web page
    DiskFull,
    DoesNotRun, // the new file did not answer `--version` with a release version in time
};

struct YtdlpUpdateResult {
    YtdlpUpdateOutcome outcome = YtdlpUpdateOutcome::Failed;
    YtdlpUpdateFailure failure = YtdlpUpdateFailure::None;
    QString version;   // Installed: the new copy's; UpToDate: that of the copy in use
    QString path;      // Installed, UpToDate: full path of the copy in use, the versioned file
    QString reason;    // Failed: what happened, in plain words
    QString next_step; // Failed: one thing the user can do
    QString detail;    // what the network, file or OpenPGP layer said, for the debug log
    QString staged;    // Staged: the checked new file
    QString staged_previous; // Staged: a second name (or copy) of the file it replaces
    QString kept;            // Installed over replace_file: where the replaced file now is
};

enum class YtdlpUpdateStep {
    FetchingList, // SHA2-256SUMS and its signature
    Downloading,  // the release file; received and total are known
    Testing,      // the new file's `--version` run
};

// Called on the updating thread; total is -1 while it is not known.
using YtdlpUpdateProgress =
    std::function<void(YtdlpUpdateStep step, qint64 received, qint64 total)>;

// Looks for yt-dlp's newest release and installs it as the own copy when it differs from the
// copy in use: fetches SHA2-256SUMS and its signature, checks the signature against the one
// built-in key, compares the signed digest of this system's release file with the copy in use
// (equal: up to date, nothing more is fetched), fetches the release file beside its place,
// checks its digest, makes it executable, runs it with `--version`, and only then installs it
// as a file of its own named by its version and switches the record to it in one step. The
// copy in use before stays as "previous"; older copies are removed unless the settings keep
// them. A release older than the copy in use is not installed (up to date). Every other ending
// leaves the copy in use and its record untouched and removes what it wrote. Marks the look in
// the folder (last-check) first. With settings.replace_file, the same checks against that file,
// ending in Staged instead of an install, and no mark.
// `cancel` is looked at every few tens of milliseconds.
YtdlpUpdateResult update_ytdlp(const YtdlpUpdateSettings &settings,
                               const std::atomic_bool *cancel = nullptr,
                               const YtdlpUpdateProgress &progress = {});

// Where the file replaced beside the program is kept: "<file>.previous" ("yt-dlp.previous.exe"
// on Windows).
QString previous_ytdlp_file(const QString &replaced);

// Puts a Staged release in place of settings.replace_file in one step (a rename over it), the
// replaced file kept as previous_ytdlp_file(). Only while no yt-dlp runs from that file: a
// running zip application reads its own file again by name. Installed, or Failed with the file
// in use as it was.
YtdlpUpdateResult install_staged_ytdlp(const YtdlpUpdateResult &staged,
                                       const YtdlpUpdateSettings &settings);
// Removes what a Staged result left beside the file, when it is not installed.
void discard_staged_ytdlp(const YtdlpUpdateResult &staged);

// Removes the own copy's installed files other than the one in use and the one before it. Only
// while no yt-dlp runs from them; skipped while an update of the folder is under way.
void remove_older_own_copies(const QString &folder);

// The plain reason and next step for a failure, as update_ytdlp() fills them in.
struct YtdlpUpdateTexts {
    QString reason;
    QString next_step;
};
YtdlpUpdateTexts ytdlp_update_failure_texts(YtdlpUpdateFailure failure,
                                            const YtdlpUpdateSettings &settings,
                                            int http_status = 0);

} // namespace zelvo
