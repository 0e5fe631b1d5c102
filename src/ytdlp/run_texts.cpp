/*
 * Builds the log texts of a queue run; each function only joins its arguments into fixed English
 * wording and keeps no state. Texts that end a block, such as the start and result texts, end with
 * two line feeds so that the next block stands apart, and the others end with one. The error texts
 * begin with "[ERROR]" and the debug result with "[INFO]".
 */
#include "ytdlp/run_texts.h"

namespace zelvo {

QString start_status_text(qsizetype position, qsizetype total, const DownloadTask &task)
{
    // Position and total go through arg, so position 3 of 7 reads "Starting download 3/7"; the
    // task's fields are joined with + instead, so a "%1" inside a URL or path is never taken for a
    // placeholder.
    return QStringLiteral("Starting download %1/%2\n").arg(position).arg(total) +
           QStringLiteral("URL: ") + task.url + QLatin1Char('\n') +
           QStringLiteral("Destination: ") + task.dest + QLatin1Char('\n') +
           QStringLiteral("Source: ") + task.src_summary + QLatin1Char('\n') +
           QStringLiteral("Target: ") + task.target_summary + QStringLiteral("\n\n");
}

QString start_debug_text(const ToolPaths &tools, const QString &version_line,
                         const QStringList &command)
{
    // version_line is appended unchanged and must bring its own line feed; the command's arguments
    // are joined by single blanks without quoting, so an argument holding a blank reads as two.
    return QStringLiteral("yt-dlp: ") + tools.ytdlp + QLatin1Char('\n') + version_line +
           QStringLiteral("FFmpeg: ") + tools.ffmpeg + QLatin1Char('\n') + QStringLiteral("CMD: ") +
           command.join(QLatin1Char(' ')) + QStringLiteral("\n\n");
}

QString result_status_text(int exit_code, bool stop_requested)
{
    // A stop request is reported ahead of the exit code, so a stopped yt-dlp's nonzero code is not
    // shown as a failure.
    if (stop_requested)
        return QStringLiteral("\u23F9 Queue stop requested. Stopping.\n\n");
    if (exit_code == 0)
        return QStringLiteral("\u2714 Download completed successfully.\n\n");
    return QStringLiteral("\u274C Download failed with exit code %1.\n\n").arg(exit_code);
}

QString result_debug_text(int exit_code)
{
    return QStringLiteral("[INFO] yt-dlp finished with exit code %1.\n\n").arg(exit_code);
}

QString error_line(const QString &message)
{
    // The leading line feed starts the error on a fresh line even when the log's last text did not
    // end one.
    return QStringLiteral("\n[ERROR] ") + message + QLatin1Char('\n');
}

QString folder_error_message(const QString &dest)
{
    return QStringLiteral("Could not create destination folder: ") + dest;
}

QString pause_failed_text(const QString &message)
{
    return QStringLiteral("[ERROR] Failed to pause: ") + message + QLatin1Char('\n');
}

QString resume_failed_text(const QString &message)
{
    return QStringLiteral("[ERROR] Failed to resume: ") + message + QLatin1Char('\n');
}

QString stop_failed_text(const QString &message)
{
    return QStringLiteral("[ERROR] Failed to stop process: ") + message + QLatin1Char('\n');
}

QString kept_files_text(const QList<KeptFile> &files)
{
    if (files.isEmpty())
        return {};
    // One unfinished file is checked before one whole file; two or more files get a single list of
    // their paths joined by ", ", whatever each one's unfinished flag.
    if (files.size() == 1 && files.first().unfinished) {
        return QStringLiteral("The unfinished download is kept as %1; it continues from there "
                              "the next time this video is downloaded.\n")
            .arg(files.first().path);
    }
    if (files.size() == 1) {
        return QStringLiteral("The downloaded file is kept as %1; the next time this video is "
                              "downloaded, it is finished from that file instead of being "
                              "downloaded again.\n")
            .arg(files.first().path);
    }
    QStringList paths;
    for (const KeptFile &file : files)
        paths.append(file.path);
    return QStringLiteral("The downloaded parts are kept as %1; the next time this video is "
                          "downloaded, it continues from them.\n")
        .arg(paths.join(QStringLiteral(", ")));
}

QString stopped_next_text(bool last_task)
{
    // The wording differs by whether the stopped video was the queue's last task.
    if (last_task) {
        return QStringLiteral("The next Start Queue starts over from the first video, so this one "
                              "is downloaded again too.\n");
    }
    return QStringLiteral("The next Start Queue goes on with the video after this one; this one "
                          "is downloaded again only when the queue starts over from the first "
                          "video.\n");
}

QString still_waiting_text(qsizetype count)
{
    // Exactly one takes the singular wording; any other count, zero included, takes the plural.
    if (count == 1) {
        return QStringLiteral("1 video added during this run is still waiting; Start Queue "
                              "downloads it.\n");
    }
    return QStringLiteral("%1 videos added during this run are still waiting; Start Queue "
                          "downloads them.\n")
        .arg(count);
}

QString missing_cookies_text(const QString &path)
{
    // The path is inserted as given, without quoting.
    return QStringLiteral("The cookies file %1 does not exist; the download goes on without it.\n")
        .arg(path);
}

} // namespace zelvo
