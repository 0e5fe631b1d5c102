#pragma once

// Where the outside tools are found: the location fixed at start, and what that location leads
// to when a child is about to be started.

#include <QString>

#include <optional>

namespace zelvo {

// The two tool locations, as the child processes receive them.
struct ToolPaths {
    QString ytdlp;
    QString ffmpeg;
};

// Where a tool is taken from: outside Windows the file beside the executable when it is an
// executable regular file (a link to one counts, kept as the link's own path), else the bare
// name; on Windows always "<app dir>\<name>.exe".
QString tool_location(const QString &app_dir, const QString &bare_name, bool windows);

// Both tools' locations by the rule above: FFmpeg's, then yt-dlp's. Cheap (a look at two files),
// so the window reads them anew before each probe and each run: a tool installed meanwhile is
// used without a restart.
ToolPaths locate_tools(const QString &app_dir, bool windows);

// Presence test of a tool location. A path (anything with a directory separator) is present
// when it names an existing regular file. A bare command name is present when an executable
// regular file of that name is found on the search path. Returns the path to hand on: the
// location itself for a path, the full path found for a bare name.
std::optional<QString> resolve_tool(const QString &location);

} // namespace zelvo
