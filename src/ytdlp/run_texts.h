#pragma once

#include "ytdlp/task.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zelvo {

// The log texts of a queue run, exactly as the logs show them.

// Status log: "Starting download {position}/{total}" and the task's fields; position counts
// from 1.
QString start_status_text(qsizetype position, qsizetype total, const DownloadTask &task);

// Debug log: both tool locations, the line that names yt-dlp's version (ended by LF) and the
// command joined by single blanks.
QString start_debug_text(const ToolPaths &tools, const QString &version_line,
                         const QStringList &command);

QString result_status_text(int exit_code, bool stop_requested);
QString result_debug_text(int exit_code);
QString error_line(const QString &message);
QString folder_error_message(const QString &dest);

inline const QString QUEUE_FINISHED_TEXT = QStringLiteral("Queue finished.\n");
inline const QString IMPERSONATION_UNAVAILABLE_TEXT =
    QStringLiteral("[INFO] Impersonation (--impersonate Chrome-120) is unavailable in this "
                   "yt-dlp; downloads go on without it.\n");

inline const QString PAUSED_TEXT = QStringLiteral("\u23F8 Paused current download.\n");
inline const QString RESUMED_TEXT = QStringLiteral("\u25B6 Resumed current download.\n");
inline const QString STOP_REQUESTED_TEXT =
    QStringLiteral("\u23F9 Stop requested for current download.\n");
QString pause_failed_text(const QString &message);
QString resume_failed_text(const QString &message);
QString stop_failed_text(const QString &message);

// What a download that was stopped or failed leaves in its folder, for the line after its result
// block: a file kept whole, or one kept unfinished ("….part"), which yt-dlp continues.
struct KeptFile {
    QString path; // absolute, in the platform's separators
    bool unfinished = false;
};
// One line naming what was kept and what happens to it; empty when nothing was kept.
QString kept_files_text(const QList<KeptFile> &files);

// Status log, after a stop's result block: what the next Start Queue does with the stopped video,
// by whether it was the queue's last task then.
QString stopped_next_text(bool last_task);
// A stopped task's row: true whatever the queue does meanwhile.
inline const QString STOPPED_ROW_TEXT =
    QStringLiteral("It is downloaded again when the queue starts over from the first video.");

// A task added while a run is going on: the run does not take it.
inline const QString ADDED_DURING_RUN_TEXT =
    QStringLiteral("Added during a run; the next Start Queue downloads it.");
// Status log, after "Queue finished.": how many of those still wait.
QString still_waiting_text(qsizetype count);

// Status log, at a task's start: the cookies file named for it is not there.
QString missing_cookies_text(const QString &path);

} // namespace zelvo
