/*
 * Path helpers built on Qt: join_path adds at most one separator, and absolute_user_path works in
 * forward slashes and turns them back into native ones at the end.
 */
#include "base/paths.h"

#include "base/system.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zelvo {

QString get_app_dir()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString join_path(const QString &folder, const QString &name, bool windows)
{
    // An empty folder gives the name unchanged, so join_path("", "a", false) is "a", not "/a".
    if (folder.isEmpty())
        return name;
    // A backslash counts as a separator only on Windows; elsewhere it is an ordinary file-name
    // character.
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

QString absolute_user_path(const QString &typed, const QString &current_dir, const QString &home)
{
    if (typed.isEmpty())
        return typed;
    QString path = QDir::fromNativeSeparators(typed);
    // Only "~" and "~/..." expand, so "~user" is taken as a relative name; with home /home/u,
    // "~/x" becomes /home/u/x.
    if (path == QLatin1String("~"))
        path = QDir::fromNativeSeparators(home);
    else if (path.startsWith(QLatin1String("~/")))
        path = QDir::fromNativeSeparators(home) + path.mid(1);
    // absoluteFilePath keeps an absolute path and puts current_dir before a relative one;
    // cleanPath then removes the dots.
    return QDir::toNativeSeparators(
        QDir::cleanPath(QDir(QDir::fromNativeSeparators(current_dir)).absoluteFilePath(path)));
}

} // namespace zelvo
