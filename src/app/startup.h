#pragma once

#include "base/startup_values.h"

namespace zelvo {

// Fixes every start-up value in the documented order: the platform flags, the application
// directory, then FFmpeg's location and yt-dlp's (beside the executable, else the program's own
// copy, else the bare name).
StartupValues make_startup_values();

} // namespace zelvo
