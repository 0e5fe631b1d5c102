#pragma once

#include "process/process_control.h"
#include "queue/task_state.h"
#include "queue/updates.h"
#include "ytdlp/task.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zelvo {

// GUI thread: the download queue, the queue state under its one lock, the front of the run (Start)
// and of the pause / resume / stop controls. Every method is called on the thread that owns the
// object (the GUI thread); the run itself goes on in a worker thread (queue_runner.h), and what it
// produces arrives in order through channel().
class DownloadQueue : public QObject {
    Q_OBJECT
public:
    DownloadQueue(ToolPaths locations, std::shared_ptr<ProcessControl> control,
                  QObject *parent = nullptr);
    // Ends a run at once: every process of a running download or check is ended and the
    // leader reaped, within about a second. A worker that cannot come back in that time (stuck
    // creating a folder on a hung share) is left behind holding its own share of the queue
    // state and of the channel's queue, and starts nothing more.
    ~DownloadQueue() override;

    UpdateChannel *channel() const;
    const ToolPaths &locations() const;
    // The tool locations the next Start tests and runs.
    void set_locations(ToolPaths locations);
    bool process_control_available() const;

    // --- model ---
    // `probe_failure`: why the task's probe learned nothing, empty when it did.
    void append(DownloadTask task, const QString &probe_failure = {});
    enum class RemoveResult { Removed, InHand, NoSuchTask };
    // Removes one task; refused only for the task whose download is in hand. The index keeps
    // naming the last processed task: tasks removed at or before it take it back with them,
    // so the next Start takes the first task that was never processed.
    RemoveResult remove_at(qsizetype position);
    QList<DownloadTask> tasks() const;

    // One task as its row shows it.
    struct Row {
        quint64 id = 0;
        DownloadTask task;
        TaskState state = TaskState::Waiting;
        QString detail;     // the saved file, or why the download or the probe failed
        QString saved_file; // absolute; empty unless done and a file was named
    };
    QList<Row> rows() const;
    qsizetype current_index() const;
    bool running() const;

    // How the tasks of the latest run ended, for a word at its end.
    struct RunCounts {
        qsizetype downloaded = 0;
        qsizetype failed = 0;
    };
    RunCounts last_run_counts() const;

    struct Status {
        qsizetype completed = 0;
        qsizetype total = 0;
        double percentage = 0;
        QString text() const; // "Queue: {completed} / {total} completed"
    };
    Status status() const;

    // --- runner ---
    enum class StartResult { Started, YtdlpMissing, FfmpegMissing, AlreadyRunning, Empty };
    // On Started the caller resets the bar and clears both logs before returning to its event
    // loop; the first update of the run is delivered after that. The run takes exactly the
    // tasks queued at this moment.
    StartResult start();

    // --- control ---
    void pause_current();
    void resume_current();
    void stop_queue();

    // How long a run waits for yt-dlp to say whether it can impersonate; past it, the run goes
    // on without impersonation.
    void set_impersonation_check_limit(std::chrono::milliseconds limit);

    // Whether the commands are built for Windows (the output template's separator); the
    // system this build runs on unless set.
    void set_windows(bool windows);

    // Whether Menu → Update yt-dlp can update the yt-dlp the next Start runs, so that a failure's
    // advice may send the user there.
    void set_ytdlp_menu_updates(bool menu_updates);

    // How a run creates a missing destination folder (QDir::mkpath unless replaced, as tests
    // do to stand in for a file system that hangs).
    void set_folder_maker(std::function<bool(const QString &)> make_folder);

Q_SIGNALS:
    // Emitted on the owner thread after the run's last update has been delivered.
    void run_finished();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelvo
