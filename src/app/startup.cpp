#include "app/startup.h"

#include "base/paths.h"
#include "base/system.h"
#include "base/tool_lookup.h"

namespace zelvo {

StartupValues make_startup_values()
{
    StartupValues v;
    const QString os = os_name();
    v.IS_WINDOWS = os == QLatin1String("Windows");
    v.IS_MAC = os == QLatin1String("Darwin");
    v.APP_DIR = get_app_dir();
    v.FFMPEG_PATH = tool_location(v.APP_DIR, QStringLiteral("ffmpeg"), v.IS_WINDOWS);
    v.YT_DLP_PATH = tool_location(v.APP_DIR, QStringLiteral("yt-dlp"), v.IS_WINDOWS);
    return v;
}

} // namespace zelvo
