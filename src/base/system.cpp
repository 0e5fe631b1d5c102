/*
 * Names and classifies the host system: os_name picks the platform at compile time from Qt's
 * macros and reports it through system_name, while detect_host_system also looks at the file
 * system.
 */
#include "base/system.h"

#include <QFileInfo>

namespace zelvo {

QString system_name(bool is_windows, bool is_mac)
{
    // Windows wins when both flags are set.
    if (is_windows)
        return QStringLiteral("Windows");
    if (is_mac)
        return QStringLiteral("Darwin");
    return QStringLiteral("Linux");
}

QString os_name()
{
#if defined(Q_OS_WIN)
    return system_name(true, false);
#elif defined(Q_OS_DARWIN)
    return system_name(false, true);
#else
    return system_name(false, false);
#endif
}

HostSystem detect_host_system(bool is_windows, bool is_mac)
{
    if (is_windows)
        return HostSystem::Windows;
    if (is_mac)
        return HostSystem::MacOS;
    if (QFileInfo::exists(QStringLiteral("/etc/debian_version")))
        return HostSystem::DebianLike;
    return HostSystem::OtherUnix;
}

} // namespace zelvo
