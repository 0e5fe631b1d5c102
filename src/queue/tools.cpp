#include "queue/tools.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zelvo {

namespace {
bool is_bare_name(const QString &location)
{
    return !location.contains(QLatin1Char('/')) && !location.contains(QLatin1Char('\\'));
}
} // namespace

std::optional<QString> resolve_tool(const QString &location)
{
    if (location.isEmpty())
        return std::nullopt;
    if (is_bare_name(location)) {
        const QString found = QStandardPaths::findExecutable(location);
        if (found.isEmpty() || !QFileInfo(found).isFile())
            return std::nullopt;
        return QDir::toNativeSeparators(found);
    }
    if (!QFileInfo(location).isFile())
        return std::nullopt;
    return location;
}

void hide_console_window(QProcess &process)
{
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        args->flags |= CREATE_NO_WINDOW;
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#else
    Q_UNUSED(process);
#endif
}

} // namespace zelvo
