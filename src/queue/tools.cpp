/*
 * Decides whether a tool location is usable: a bare name is looked up on the search path and given
 * back with native separators, a path must name an existing file.
 */
#include "queue/tools.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zelvo {

namespace {
bool is_bare_name(const QString &location)
{
    // Either separator makes a path on any platform, so "bin\tool" is never searched for by name.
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

} // namespace zelvo
