#pragma once

// Worker thread: the run of the queue, one download after another. Everything here runs on the
// run's worker thread.

#include "process/process_control.h"
#include "queue/download_output.h"
#include "queue/leftovers.h"
#include "queue/queue_state.h"
#include "queue/updates.h"
#include "ytdlp/failure.h"
#include "ytdlp/ytdlp_version.h"

#include <QDate>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zelvo {
class ProcessTree;

// Reads the link target and the first MAX_HEAD_BYTES of the yt-dlp file at `path`, which tell how
// it was installed (classify_ytdlp_install).
YtdlpInstallFacts gather_ytdlp_install_facts(const QString &path);
} // namespace zelvo

namespace zelvo::run {

// How long a stopped download may take to end before its whole tree is killed.
inline constexpr std::chrono::milliseconds STOP_GRACE{3000};
// How long the queue's end may take to end a download or a pending check.
inline constexpr std::chrono::milliseconds EXIT_LIMIT{800};

struct RunSetup {
    std::shared_ptr<QueueState> state;
    UpdateChannel::Poster updates;
    ToolPaths tools;
    std::shared_ptr<ProcessControl> control;
    std::chrono::milliseconds check_limit{30'000};
    std::shared_ptr<RunnerLink> link;
    QList<quint64> range;       // the ids of the tasks the run takes, fixed by Start
    quint64 first_added_id = 0; // tasks from this id on were added after Start
    bool windows = false;
    std::function<bool(const QString &)> make_folder;
    QDate today = QDate::currentDate(); // against which yt-dlp's age is judged
    // Menu → Update yt-dlp can update the yt-dlp of this run, so that the advice may name it.
    bool menu_updates_ytdlp = false;
};

// Drives one run on the worker thread's event loop: the impersonation check, then one child
// after another. Created by the owner thread; deleted on the worker thread as it finishes, so
// that only that thread ever frees what it wrote.
class Runner : public QObject {
    Q_OBJECT
public:
    explicit Runner(RunSetup setup);
    ~Runner() override;

    Q_INVOKABLE void take_requests();
    void begin();
    void request(const std::shared_ptr<ChildHandle> &handle, ChildRequest what);
    // A stop while no child runs: a pending impersonation check need not be waited for.
    void stop_requested();
    // The queue is going away: end every child now and leave the event loop.
    void abort();

private:
    void start_check();
    void check_done(bool supported);
    void start_version_query();
    void version_done();
    // The run's first task is taken once both questions to yt-dlp have been answered.
    void preparations_done();
    void next_task();
    void spawn(const QStringList &args, const QString &dest);
    void publish_child();
    void read_output();
    void read_later(int ms);
    void set_task_state(TaskState state, const QString &detail = {});
    void child_failed(const QString &message);
    void child_finished(int code);
    void child_output_done();
    // `failure`: what went wrong when no output of the child can tell (it never started).
    void child_done(int exit_code, std::optional<Failure> failure = std::nullopt);

    // How a task ended, as its row and the two result blocks show it.
    struct Outcome {
        TaskState state = TaskState::Failed;
        QString detail;
        QString saved_file;
        QString status_text;
        QString debug_text;
        bool update_may_help = false;
    };
    Outcome outcome_of(int exit_code, bool stop, std::optional<Failure> failure) const;
    // The row follows the download into a step after it and back.
    void show_phase();
    void show_current_phase();
    void finish_run();
    void leave_thread();
    // The queue goes away during a download: what is still in the pipe is read for the files
    // named in it, and the unfinished one is removed.
    void clean_up_after_abort();

    RunSetup setup_;
    qsizetype cursor_ = 0;
    bool impersonate_ = true;

    ProcessTree *check_ = nullptr;
    QTimer *check_timer_ = nullptr;
    bool check_cancelled_ = false;
    ProcessTree *version_query_ = nullptr;
    bool preparing_ = false;

    ProcessTree *child_ = nullptr;
    quint64 child_task_id_ = 0;
    std::shared_ptr<ChildHandle> handle_;
    DownloadOutput output_;
    TaskLeftovers leftovers_;
    QString task_dest_;
    bool paused_ = false;
    QString shown_step_; // the step the row shows; empty while downloading
    std::optional<YtdlpVersion> ytdlp_version_;
    YtdlpInstallation installation_;
    bool read_failed_ = false;
    std::optional<int> exit_code_; // set once the child has exited
    QTimer read_timer_{this};
    bool aborted_ = false;
};

} // namespace zelvo::run
