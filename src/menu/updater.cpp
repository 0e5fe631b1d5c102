#include "menu/main_menu.h"

#include "base/paths.h"
#include "process/windows_start.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#endif

namespace zelvo {

namespace {

// The folder in which the search path finds name, as the system does when it starts a program
// by a bare name: an empty entry stands for the current folder. Empty when it is not found.
QString search_path_folder(const QString &name, const QString &current_dir)
{
    const QStringList entries =
        qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::KeepEmptyParts);
    QStringList names{name};
#if defined(Q_OS_WIN)
    if (QFileInfo(name).suffix().isEmpty())
        names.append(name + QStringLiteral(".exe"));
#endif
    for (const QString &entry : entries) {
        const QString folder = QDir::cleanPath(
            entry.isEmpty() ? current_dir : QDir(current_dir).absoluteFilePath(entry));
        for (const QString &candidate_name : names) {
            const QFileInfo candidate(QDir(folder).filePath(candidate_name));
            if (candidate.isFile() && candidate.isExecutable())
                return folder;
        }
    }
    return {};
}

} // namespace

QString updater_file_name(bool is_windows)
{
    return is_windows ? QStringLiteral("Zelvo_Video_Downloader_Updater.exe")
                      : QStringLiteral("Zelvo_Video_Downloader_Updater");
}

QString updater_base_folder(const QString &invocation_path, const QString &current_dir,
                            const QString &app_dir)
{
    const QString path = QDir::fromNativeSeparators(invocation_path);
    if (!path.contains(QLatin1Char('/'))) {
        // A bare name was found on the search path, and the updater sits beside what was found.
        // Otherwise the current folder is only where the user happens to be (a download folder,
        // say) and a file there must never be run, so the program's own folder is taken.
        const QString found = path.isEmpty() ? QString() : search_path_folder(path, current_dir);
        return QDir::toNativeSeparators(found.isEmpty() ? app_dir : found);
    }
    // Lexical only: started through a link, the updater is looked for beside the link.
    const QString absolute = QDir::cleanPath(QDir(current_dir).absoluteFilePath(path));
    return QDir::toNativeSeparators(QFileInfo(absolute).path());
}

#if defined(Q_OS_WIN)
static_assert(windows_create_no_window == CREATE_NO_WINDOW);
static_assert(windows_create_suspended == CREATE_SUSPENDED);
static_assert(windows_startf_useshowwindow == STARTF_USESHOWWINDOW);
static_assert(windows_sw_hide == SW_HIDE);
#endif

void run_updater(const MenuSettings &settings, Desktop &desktop, QWidget *parent)
{
    const QString folder =
        updater_base_folder(settings.invocation_path, QDir::currentPath(), settings.app_dir);
    const QString updater_path =
        join_path(folder, updater_file_name(settings.is_windows), settings.is_windows);
    if (!QFileInfo(updater_path).isFile()) {
        desktop.error_box(parent, QStringLiteral("Updater Not Found"),
                          QStringLiteral("Updater not found at:\n") + updater_path);
        return;
    }
    // Inherits the current folder, the environment and the standard streams; nothing waits for it.
    QProcess updater;
    updater.setProgram(updater_path);
    updater.setArguments({});
#if defined(Q_OS_WIN)
    updater.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        const WindowsStartFlags flags =
            updater_start_flags({arguments->flags, arguments->startupInfo->dwFlags,
                                 arguments->startupInfo->wShowWindow});
        arguments->flags = flags.creation_flags;
        arguments->startupInfo->dwFlags = flags.startup_flags;
        arguments->startupInfo->wShowWindow = flags.show_window;
    });
#endif
    if (!updater.startDetached()) {
        desktop.error_box(parent, QStringLiteral("Update Error"),
                          QStringLiteral("Failed to run updater:\n") + updater.errorString());
    }
}

} // namespace zelvo
