#pragma once

// Worker thread: what a download that did not end well leaves in its destination folder. The
// file a step was writing when the download was cut short is removed, so that no unfinished file
// is ever taken for a finished one, but only when this task made it; what stays is told.

#include "ytdlp/output_watch.h"
#include "ytdlp/run_texts.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelvo {

// A file yt-dlp named, as a path inside `folder` (Qt's separators): made absolute against the
// folder, and refused when it lies outside it, after ".." or through a folder that is a link
// leading out. yt-dlp's output is outside input: a title may hold anything.
std::optional<QString> path_inside(const QString &named, const QString &folder);

// Whether `path` is this task's own, judged when yt-dlp names it as the file it starts to write:
// not there yet, or modified at or after `task_start` (FFmpeg may have created it while the
// output waited to be read). A file older than the task never is.
bool made_by_task(const QString &path, const QDateTime &task_start);

// Removes `path` only when it is a regular file inside `folder`, not a link of any kind. True
// when it was removed.
bool remove_unfinished(const QString &path, const QString &folder);

// One task's unfinished output: follows what yt-dlp says it writes, judging each new file at
// once, and cleans up after the task's whole process tree has ended.
class TaskLeftovers {
public:
    TaskLeftovers() = default;
    TaskLeftovers(QString folder, QDateTime task_start);

    // Called after each piece of output: new files being written are judged now.
    void follow(const OutputWatch &watch);

    // Only once nothing of the tree can write any more, for a download that did not end well:
    // removes the unfinished files this task made, and gives what the video in hand leaves in
    // the folder (whole files, and ".part" files yt-dlp continues), as the user should read it.
    QList<KeptFile> clean_up(const OutputWatch &watch);

private:
    QString folder_;
    QDateTime start_;
    quint64 seen_changes_ = 0;
    QStringList own_; // the files being written that this task made
};

} // namespace zelvo
