#pragma once

#include <QString>

namespace zelvo {

enum class MissingTool { Ytdlp, Ffmpeg };

// The system, as far as the advice on getting a tool differs.
enum class HostSystem { Windows, MacOS, DebianLike, OtherUnix };

// Debian, Ubuntu and their kin have /etc/debian_version; the one look at the file system here.
HostSystem detect_host_system(bool is_windows, bool is_mac);

// The second paragraph of the box at Start for a missing tool: where the program looked (its
// own folder, `app_dir` in the platform's form, then the search path; on Windows only its own
// folder) and how to get the tool on this system.
QString missing_tool_text(MissingTool tool, HostSystem system, const QString &app_dir);

} // namespace zelvo
