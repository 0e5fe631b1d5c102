/*
 * Builds the paragraph that tells the user where the program looked for a missing yt-dlp or FFmpeg
 * and how to get it. missing_tool_text chooses between two helpers: when the menu can fetch
 * yt-dlp, fetch_ytdlp_text points the user to that menu entry. Otherwise get_tool_text names the
 * folders searched and a way to install the tool on this system, and a closing sentence says to
 * press Start Queue again. Every text depends only on the arguments, and nothing is kept between
 * calls.
 */
#include "ytdlp/missing_tool.h"

namespace zelvo {

namespace {

// Where the program looked and how to get the tool.
QString get_tool_text(MissingTool tool, HostSystem system, const QString &app_dir)
{
    const bool ytdlp = tool == MissingTool::Ytdlp;
    // On Windows the texts say only the program's own folder is searched, and they return before
    // the switch below.
    if (system == HostSystem::Windows) {
        const QString looked =
            QStringLiteral("The program looks for %1 only in its own folder, %2. ")
                .arg(ytdlp ? QStringLiteral("yt-dlp.exe") : QStringLiteral("ffmpeg.exe"), app_dir);
        if (ytdlp)
            return looked + QStringLiteral("Download yt-dlp.exe from "
                                           "github.com/yt-dlp/yt-dlp/releases and save it there.");
        return looked + QStringLiteral("Download an FFmpeg build for Windows (see "
                                       "ffmpeg.org/download.html) and save its ffmpeg.exe there.");
    }

    const QString looked =
        QStringLiteral("The program looked for %1 in its own folder, %2, and then on the search "
                       "path. ")
            .arg(ytdlp ? QStringLiteral("yt-dlp") : QStringLiteral("FFmpeg"), app_dir);
    QString get;
    switch (system) {
    case HostSystem::DebianLike:
        // The yt-dlp sentences have no closing period because the release-file clause added below
        // continues them. The FFmpeg sentences are returned as they stand, so they end with one.
        get = ytdlp ? QStringLiteral("Install the package \"yt-dlp\"")
                    : QStringLiteral("Install the package \"ffmpeg\".");
        break;
    case HostSystem::MacOS:
        get = ytdlp ? QStringLiteral("Install it with Homebrew (brew install yt-dlp)")
                    : QStringLiteral("Install it with Homebrew (brew install ffmpeg).");
        break;
    case HostSystem::OtherUnix:
    case HostSystem::Windows:
        get = ytdlp ? QStringLiteral("Install yt-dlp from your system's software sources")
                    : QStringLiteral("Install FFmpeg from your system's software sources.");
        break;
    }
    if (!ytdlp)
        return looked + get;
    // Packaged copies lag behind the sites; the release file is always the newest.
    const QString release =
        system == HostSystem::MacOS ? QStringLiteral("yt-dlp_macos") : QStringLiteral("yt-dlp");
    return looked + get +
           QStringLiteral(", or, for the newest version, save the release file \"%1\" from "
                          "github.com/yt-dlp/yt-dlp/releases in that folder as \"yt-dlp\" and "
                          "make it executable.")
               .arg(release);
}

// Where the program looked for yt-dlp, the copy it keeps itself included, and the menu entry
// that fetches it.
QString fetch_ytdlp_text(HostSystem system, const QString &app_dir)
{
    const QString looked =
        system == HostSystem::Windows
            ? QStringLiteral("The program looks for yt-dlp.exe in its own folder, %1, and then "
                             "for the copy of yt-dlp it keeps itself. ")
            : QStringLiteral("The program looked for yt-dlp in its own folder, %1, then for the "
                             "copy of yt-dlp it keeps itself, and then on the search path. ");
    // The %1 is filled with app_dir before the fixed menu sentence is joined on, so only the first
    // sentence is searched for a placeholder.
    return looked.arg(app_dir) +
           QStringLiteral("Choose Menu \u2192 Update yt-dlp, then try again. The program need "
                          "not be restarted.");
}

} // namespace

QString missing_tool_text(MissingTool tool, HostSystem system, const QString &app_dir,
                          bool menu_fetches_ytdlp)
{
    // The menu route applies only to yt-dlp; for FFmpeg, menu_fetches_ytdlp is ignored.
    if (tool == MissingTool::Ytdlp && menu_fetches_ytdlp)
        return fetch_ytdlp_text(system, app_dir);
    // The program looks again at every Start: no restart is needed.
    return get_tool_text(tool, system, app_dir) +
           QStringLiteral(" As soon as it is there, press Start Queue again; the program need not "
                          "be restarted.");
}

} // namespace zelvo
