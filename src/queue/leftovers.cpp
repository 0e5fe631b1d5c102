// Worker thread: a cut-short download's files in its destination folder.

#include "queue/leftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace zelvo {

namespace {

// `path` is `root` itself or lies below it; both clean, absolute, in Qt's separators.
bool within(const QString &path, const QString &root)
{
    if (path == root)
        return true;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix);
}

bool regular_file(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink() && !info.isJunction();
}

} // namespace

std::optional<QString> path_inside(const QString &named, const QString &folder)
{
    if (named.isEmpty() || folder.isEmpty())
        return std::nullopt;
    const QString root = QDir::cleanPath(QDir(QDir::fromNativeSeparators(folder)).absolutePath());
    const QString own = QDir::fromNativeSeparators(named);
    const QString path =
        QDir::cleanPath(QDir::isAbsolutePath(own) ? own : QDir(root).filePath(own));
    if (path == root || !within(path, root))
        return std::nullopt;
    // Every folder on the way, links resolved, must still be the destination or below it.
    const QString real_root = QFileInfo(root).canonicalFilePath();
    const QString real_parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (real_root.isEmpty() || real_parent.isEmpty() || !within(real_parent, real_root))
        return std::nullopt;
    return path;
}

bool made_by_task(const QString &path, const QDateTime &task_start)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    // Some file systems keep whole seconds only.
    const QDateTime start = task_start.addMSecs(-task_start.time().msec());
    return info.lastModified() >= start;
}

bool remove_unfinished(const QString &path, const QString &folder)
{
    const std::optional<QString> inside = path_inside(path, folder);
    if (!inside || !regular_file(*inside))
        return false;
    // Removing a name never follows a link, should one have taken the file's place meanwhile.
    return QFile::remove(*inside);
}

TaskLeftovers::TaskLeftovers(QString folder, QDateTime task_start)
    : folder_(std::move(folder))
    , start_(std::move(task_start))
{
}

void TaskLeftovers::follow(const OutputWatch &watch)
{
    if (folder_.isEmpty() || watch.unfinished_changes() == seen_changes_)
        return;
    seen_changes_ = watch.unfinished_changes();
    own_.clear();
    for (const QString &named : watch.unfinished_files()) {
        const std::optional<QString> path = path_inside(named, folder_);
        if (path && made_by_task(*path, start_))
            own_.append(*path);
    }
}

QList<KeptFile> TaskLeftovers::clean_up(const OutputWatch &watch)
{
    QList<KeptFile> kept;
    if (folder_.isEmpty())
        return kept;
    follow(watch);
    QStringList unfinished;
    for (const QString &named : watch.unfinished_files()) {
        const std::optional<QString> path = path_inside(named, folder_);
        if (!path)
            continue;
        unfinished.append(*path);
        if (own_.contains(*path))
            remove_unfinished(*path, folder_);
    }
    for (const QString &named : watch.video_files()) {
        const std::optional<QString> path = path_inside(named, folder_);
        if (!path)
            continue;
        // A file being written is never called whole, even one that could not be removed.
        const QString part = *path + QStringLiteral(".part");
        if (!unfinished.contains(*path) && regular_file(*path))
            kept.append({QDir::toNativeSeparators(*path), false});
        else if (regular_file(part))
            kept.append({QDir::toNativeSeparators(part), true});
    }
    return kept;
}

} // namespace zelvo
