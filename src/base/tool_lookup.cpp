#include "base/tool_lookup.h"

#include "base/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zelvo {

namespace {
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

ToolPaths locate_tools(const QString &app_dir, bool windows)
{
    ToolPaths tools;
    tools.ffmpeg = tool_location(app_dir, QStringLiteral("ffmpeg"), windows);
    tools.ytdlp = tool_location(app_dir, QStringLiteral("yt-dlp"), windows);
    return tools;
}

std::optional<QString> resolve_tool(const QString &location)
{
    if (location.isEmpty())
        return std::nullopt;
    if (is_bare_name(location)) {
        const QString found = QStandardPaths::findExecutable(location);
        if (found.isEmpty() || !QFileInfo(found).isFile())
            return std::nullopt;
        return QDir::toNativeSeparators(found);
    }
    if (!QFileInfo(location).isFile())
        return std::nullopt;
    return location;
}

} // namespace zelvo
