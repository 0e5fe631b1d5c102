/*
 * Builds the start-up values in one pass from the running system's name, the executable's folder
 * and the tool lookup.
 */
#include "app/startup.h"

#include "base/paths.h"
#include "base/system.h"
#include "base/tool_lookup.h"
#include "base/ytdlp_own_copy.h"

namespace zelvo {

StartupValues make_startup_values()
{
    StartupValues v;
    const QString os = os_name();
    v.IS_WINDOWS = os == QLatin1String("Windows");
    v.IS_MAC = os == QLatin1String("Darwin");
    v.APP_DIR = get_app_dir();
    // The tools are looked up only after APP_DIR is set, since both lookups start from it.
    const ToolPaths tools = locate_tools(v.APP_DIR, v.IS_WINDOWS, own_ytdlp_folder());
    v.FFMPEG_PATH = tools.ffmpeg;
    v.YT_DLP_PATH = tools.ytdlp;
    return v;
}

} // namespace zelvo
