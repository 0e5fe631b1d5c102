/*
 * Builds the argument lists yt-dlp is run with, program path first. Form labels reach yt-dlp only
 * through the choice tables, and build_ytdlp_command joins those options with the tool paths, the
 * output template, the cookies and the URL.
 */
#include "ytdlp/command.h"

#include "base/paths.h"
#include "ytdlp/choices.h"

namespace zelvo {

QStringList format_selector_args(const QString &res_label)
{
    const std::optional<ResolutionChoice> choice = resolution_choice(res_label);
    // Example: "720p" gives "-f bestvideo[height<=?720]+bestaudio/best[height<=?720]"; after "/"
    // comes a single file holding both streams, used when no separate pair fits.
    if (choice && choice->max_height) {
        // "<=?" lets a format of unknown height through: a plain file link has no height, and
        // "at most 720p" must still download it.
        return {QStringLiteral("-f"),
                QStringLiteral("bestvideo[height<=?%1]+bestaudio/best[height<=?%1]")
                    .arg(*choice->max_height)};
    }
    return {QStringLiteral("-f"), QStringLiteral("bestvideo+bestaudio/best")};
}

QStringList recode_args(const QString &format_label)
{
    const std::optional<ContainerChoice> choice = container_choice(format_label);
    // An unknown label or the original-container row adds no options, so yt-dlp keeps the
    // container it downloads.
    if (!choice || choice->recode_to.isEmpty())
        return {};
    return {QStringLiteral("--recode-video"), choice->recode_to};
}

QString output_template(const QString &dest, bool windows)
{
    QString folder = dest;
    // Example: a folder "D:\100%" becomes "D:\100%%", which the template turns back into one "%".
    folder.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return join_path(folder, QStringLiteral("%(title)s.%(ext)s"), windows);
}

QStringList build_ytdlp_command(const DownloadTask &task, const ToolPaths &tools, bool impersonate,
                                bool windows)
{
    QStringList args{tools.ytdlp, QStringLiteral("--ffmpeg-location"), tools.ffmpeg};
    if (impersonate)
        args << QStringLiteral("--impersonate") << IMPERSONATE_TARGET;
    args << QStringLiteral("-o") << output_template(task.dest, windows);
    // An empty cookies path passes no --cookies at all.
    if (!task.cookies.isEmpty())
        args << QStringLiteral("--cookies") << task.cookies;
    args << format_selector_args(task.res) << recode_args(task.format);
    args << QStringLiteral("--") << task.url;
    return args;
}

QStringList probe_command(const QString &ytdlp, const QString &url, const QString &cookies_path)
{
    QStringList args{ytdlp};
    if (!cookies_path.isEmpty())
        args << QStringLiteral("--cookies") << cookies_path;
    args << QStringLiteral("--skip-download") << QStringLiteral("--no-warnings")
         << QStringLiteral("--print") << PROBE_TEMPLATE << QStringLiteral("--") << url;
    return args;
}

QStringList version_command(const QString &ytdlp)
{
    return {ytdlp, QStringLiteral("--version")};
}

QStringList impersonation_check_command(const QString &ytdlp)
{
    return {ytdlp, QStringLiteral("--impersonate"), IMPERSONATE_TARGET,
            QStringLiteral("--list-impersonate-targets")};
}

} // namespace zelvo
