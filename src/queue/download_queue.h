#pragma once

#include "queue/process_control.h"
#include "queue/task.h"
#include "queue/updates.h"

#include <QObject>
#include <QRegularExpression>

#include <chrono>
#include <memory>
#include <optional>

namespace zelvo {

// The progress-line pattern; the leftmost match in a line counts.
inline const QRegularExpression YTDLP_PROGRESS_RE{
    QStringLiteral("\\[download\\]\\s+(\\d+(?:\\.\\d+)?)%")};

// The percentage of a progress line, or nothing for any other line.
std::optional<double> progress_percentage(const QString &line);

// The download queue: the queue state under its one lock, the run on a worker thread and the
// pause / resume / stop controls. Every method is called on the thread that owns the object
// (the GUI thread); what the run produces arrives in order through channel().
class DownloadQueue : public QObject {
    Q_OBJECT
public:
    DownloadQueue(ToolPaths locations, std::shared_ptr<ProcessControl> control,
                  QObject *parent = nullptr);
    // Ends a run at once: a running child is terminated (and resumed, so that a paused one acts
    // on it) and reaped; waits at most a few seconds for the worker.
    ~DownloadQueue() override;

    UpdateChannel *channel() const;
    const ToolPaths &locations() const;
    bool process_control_available() const;

    // --- model ---
    void append(DownloadTask task);
    enum class RemoveResult { Removed, InHand, NoSuchTask };
    RemoveResult remove_at(qsizetype position);
    QList<DownloadTask> tasks() const;
    qsizetype current_index() const;
    bool running() const;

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
    // loop; the first update of the run is delivered after that.
    StartResult start();

    // --- control ---
    void pause_current();
    void resume_current();
    void stop_queue();

    // How long a run waits for yt-dlp to say whether it can impersonate; past it, the run goes
    // on without impersonation.
    void set_impersonation_check_limit(std::chrono::milliseconds limit);

Q_SIGNALS:
    // Emitted on the owner thread after the run's last update has been delivered.
    void run_finished();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace zelvo
