#include "ytdlp/run_texts.h"

namespace zelvo {

QString start_status_text(qsizetype position, qsizetype total, const DownloadTask &task)
{
    return QStringLiteral("Starting download %1/%2\n").arg(position).arg(total) +
           QStringLiteral("URL: ") + task.url + QLatin1Char('\n') +
           QStringLiteral("Destination: ") + task.dest + QLatin1Char('\n') +
           QStringLiteral("Source: ") + task.src_summary + QLatin1Char('\n') +
           QStringLiteral("Target: ") + task.target_summary + QStringLiteral("\n\n");
}

QString start_debug_text(const ToolPaths &tools, const QString &version_line,
                         const QStringList &command)
{
    return QStringLiteral("yt-dlp: ") + tools.ytdlp + QLatin1Char('\n') + version_line +
           QStringLiteral("FFmpeg: ") + tools.ffmpeg + QLatin1Char('\n') + QStringLiteral("CMD: ") +
           command.join(QLatin1Char(' ')) + QStringLiteral("\n\n");
}

QString result_status_text(int exit_code, bool stop_requested)
{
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

} // namespace zelvo
