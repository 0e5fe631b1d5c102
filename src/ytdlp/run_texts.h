#pragma once

#include "ytdlp/task.h"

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

} // namespace zelvo
