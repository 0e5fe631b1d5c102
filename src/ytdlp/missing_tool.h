#pragma once

#include "base/system.h"

#include <QString>

namespace zelvo {

enum class MissingTool { Ytdlp, Ffmpeg };

// The second paragraph of the box at Start for a missing tool: where the program looked (its
// own folder, `app_dir` in the platform's form, then the search path; on Windows only its own
// folder), how to get the tool on this system, and that the next Start finds it. A missing
// yt-dlp that Menu → Update yt-dlp can fetch (`menu_fetches_ytdlp`: the program keeps a copy of
// its own, and yt-dlp offers one for this system) is sent there.
QString missing_tool_text(MissingTool tool, HostSystem system, const QString &app_dir,
                          bool menu_fetches_ytdlp = false);

} // namespace zelvo
