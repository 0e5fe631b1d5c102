/*
 * Decides where yt-dlp and FFmpeg are run from. locate_tools fixes FFmpeg by tool_location, and
 * yt-dlp by look_up_ytdlp, which tries the file beside the executable, then the own copy, then
 * tool_location's answer. resolve_tool later turns such a location into an existing file's path,
 * searching the search path for a bare name.
 */
#include "base/tool_lookup.h"

#include "base/paths.h"
#include "base/ytdlp_own_copy.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zelvo {

namespace {
// A location with neither slash nor backslash is a command name to search for, not a path.
bool is_bare_name(const QString &location)
{
    return !location.contains(QLatin1Char('/')) && !location.contains(QLatin1Char('\\'));
}
} // namespace

QString tool_location(const QString &app_dir, const QString &bare_name, bool windows)
{
    if (windows)
        return join_path(app_dir, bare_name + QStringLiteral(".exe"), true);
    const QString candidate = join_path(app_dir, bare_name, false);
    const QFileInfo info(candidate); // follows links: a link to an executable file counts
    if (info.isFile() && info.isExecutable())
        return candidate;
    return bare_name;
}

YtdlpLookup look_up_ytdlp(const QString &app_dir, bool windows, const QString &own_folder)
{
    const QString beside = tool_location(app_dir, QStringLiteral("yt-dlp"), windows);
    // Outside Windows tool_location has tested the file; on Windows it names it regardless.
    if (!is_bare_name(beside) && (!windows || QFileInfo(beside).isFile()))
        return {beside, YtdlpFrom::BesideProgram};
    if (const std::optional<OwnYtdlp> own = find_own_ytdlp(own_folder))
        return {own->path, YtdlpFrom::OwnCopy};
    return {beside, YtdlpFrom::Fallback};
}

ToolPaths locate_tools(const QString &app_dir, bool windows, const QString &own_folder)
{
    ToolPaths tools;
    tools.ffmpeg = tool_location(app_dir, QStringLiteral("ffmpeg"), windows);
    tools.ytdlp = look_up_ytdlp(app_dir, windows, own_folder).location;
    return tools;
}

std::optional<QString> resolve_tool(const QString &location)
{
    if (location.isEmpty())
        return std::nullopt;
    if (is_bare_name(location)) {
        const QString found = QStandardPaths::findExecutable(location);
        // Only a regular file counts as found; the answer is handed on with native separators.
        if (found.isEmpty() || !QFileInfo(found).isFile())
            return std::nullopt;
        return QDir::toNativeSeparators(found);
    }
    // A path is not searched for: it exists as a regular file or the tool is missing.
    if (!QFileInfo(location).isFile())
        return std::nullopt;
    return location;
}

} // namespace zelvo
