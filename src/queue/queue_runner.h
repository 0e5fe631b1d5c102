#pragma once

// The worker thread's side of a queue run. Everything here runs on the worker thread.

#include "process/line_splitter.h"
#include "process/process_control.h"
#include "queue/queue_state.h"
#include "queue/updates.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zelvo {
class ProcessTree;
}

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
    QList<quint64> range; // the ids of the tasks the run takes, fixed by Start
    bool windows = false;
    std::function<bool(const QString &)> make_folder;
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
    void next_task();
    void spawn(const QStringList &args, const QString &dest);
    void publish_child();
    void read_output();
    void read_later(int ms);
    void add_line(QList<Update> &updates, const QByteArray &line);
    void child_failed(const QString &message);
    void child_finished(int code);
    void child_output_done();
    void child_done(int exit_code);
    void finish_run();
    void leave_thread();

    RunSetup setup_;
    qsizetype cursor_ = 0;
    bool impersonate_ = true;

    ProcessTree *check_ = nullptr;
    QTimer *check_timer_ = nullptr;
    bool check_cancelled_ = false;

    ProcessTree *child_ = nullptr;
    quint64 child_task_id_ = 0;
    std::shared_ptr<ChildHandle> handle_;
    LineSplitter splitter_;
    qsizetype unfinished_seen_ = 0; // size of the unfinished line last looked at for progress
    bool read_failed_ = false;
    std::optional<int> exit_code_; // set once the child has exited
    QTimer read_timer_{this};
    bool aborted_ = false;
};

} // namespace zelvo::run
