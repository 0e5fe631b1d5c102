#include "app/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace zelvo {

QString os_name()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_DARWIN)
    return QStringLiteral("Darwin");
#else
    return QStringLiteral("Linux");
#endif
}

QString get_app_dir()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString resource_path(const QString &relative_path)
{
    return join_path(startup_values().APP_DIR.isEmpty() ? get_app_dir() : startup_values().APP_DIR,
                     relative_path, os_name() == QLatin1String("Windows"));
}

QString join_path(const QString &folder, const QString &name, bool windows)
{
    if (folder.isEmpty())
        return name;
    const bool ends_in_separator =
        folder.endsWith(QLatin1Char('/')) || (windows && folder.endsWith(QLatin1Char('\\')));
    if (ends_in_separator)
        return folder + name;
    return folder + (windows ? QLatin1Char('\\') : QLatin1Char('/')) + name;
}

QString get_default_videos_folder(const QString &home)
{
    const QString videos =
        join_path(home, QStringLiteral("Videos"), os_name() == QLatin1String("Windows"));
    return QFileInfo(videos).isDir() ? videos : home;
}

QString get_default_videos_folder()
{
    return get_default_videos_folder(QDir::toNativeSeparators(QDir::homePath()));
}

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

QString absolute_user_path(const QString &typed, const QString &current_dir, const QString &home)
{
    if (typed.isEmpty())
        return typed;
    QString path = QDir::fromNativeSeparators(typed);
    if (path == QLatin1String("~"))
        path = QDir::fromNativeSeparators(home);
    else if (path.startsWith(QLatin1String("~/")))
        path = QDir::fromNativeSeparators(home) + path.mid(1);
    return QDir::toNativeSeparators(
        QDir::cleanPath(QDir(QDir::fromNativeSeparators(current_dir)).absoluteFilePath(path)));
}

StartupValues make_startup_values(bool process_control_available)
{
    StartupValues v;
    v.process_control_available = process_control_available;
    const QString os = os_name();
    v.IS_WINDOWS = os == QLatin1String("Windows");
    v.IS_MAC = os == QLatin1String("Darwin");
    v.APP_DIR = get_app_dir();
    v.FFMPEG_PATH = tool_location(v.APP_DIR, QStringLiteral("ffmpeg"), v.IS_WINDOWS);
    v.YT_DLP_PATH = tool_location(v.APP_DIR, QStringLiteral("yt-dlp"), v.IS_WINDOWS);
    return v;
}

namespace {
StartupValues &storage()
{
    static StartupValues values;
    return values;
}
} // namespace

const StartupValues &startup_values()
{
    return storage();
}

void set_startup_values(const StartupValues &values)
{
    storage() = values;
}

} // namespace zelvo
