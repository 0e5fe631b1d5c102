#pragma once

#include <QString>

namespace zelvo {

// The system's name as the program reports it: "Windows", "Darwin" or "Linux" (any other
// Unix-like system counts as "Linux").
QString system_name(bool is_windows, bool is_mac);

// The name of the system this build runs on.
QString os_name();

// The system, as far as the advice on getting a tool differs.
enum class HostSystem { Windows, MacOS, DebianLike, OtherUnix };

// Debian, Ubuntu and their kin have /etc/debian_version; the one look at the file system here.
HostSystem detect_host_system(bool is_windows, bool is_mac);

} // namespace zelvo
