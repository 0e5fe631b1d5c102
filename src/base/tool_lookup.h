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

// Where the yt-dlp in use comes from.
enum class YtdlpFrom {
    BesideProgram, // the file beside the executable
    OwnCopy,       // the copy the program keeps itself (base/ytdlp_own_copy.h)
    Fallback,      // the bare name, left to the search path; on Windows the absent file beside
};

struct YtdlpLookup {
    QString location;
    YtdlpFrom from = YtdlpFrom::Fallback;
};

// yt-dlp's location: the file beside the executable (outside Windows by tool_location's rule,
// on Windows when "yt-dlp.exe" is a file there); otherwise the program's own copy in
// `own_folder`, when it is there and runnable, as the full path of its versioned file (a file a
// later update never changes); otherwise tool_location's answer. An empty own_folder keeps no
// own copy.
YtdlpLookup look_up_ytdlp(const QString &app_dir, bool windows, const QString &own_folder);

// Both tools' locations: FFmpeg's by tool_location's rule, then yt-dlp's by look_up_ytdlp. Cheap
// (a look at a few files and the own copy's small record), so the window reads them anew before
// each probe and each run: a tool installed meanwhile is used without a restart.
ToolPaths locate_tools(const QString &app_dir, bool windows, const QString &own_folder);

// Presence test of a tool location. A path (anything with a directory separator) is present
// when it names an existing regular file. A bare command name is present when an executable
// regular file of that name is found on the search path. Returns the path to hand on: the
// location itself for a path, the full path found for a bare name.
std::optional<QString> resolve_tool(const QString &location);

} // namespace zelvo
