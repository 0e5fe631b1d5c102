#pragma once

// Shared by the GUI thread and the worker thread, every field only under the queue lock: what
// the GUI thread's DownloadQueue and the worker thread's Runner share. Internal to the queue
// library.

#include "queue/task_state.h"
#include "ytdlp/task.h"

#include <QList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zelvo::run {

class Runner;

// The owner thread's way to a run's runner, for as long as the runner exists. The runner is
// deleted on its own thread when the run ends and clears the link first, under the link's lock.
//
// Requests wait in an inbox under the link's lock and the queued call carries nothing, so every
// hand-over between the threads goes through a lock that ThreadSanitizer can follow.
class RunnerLink {
public:
    using Request = std::function<void(Runner &)>;

    void post(Request request);

    void set(Runner *runner)
    {
        std::lock_guard lock(mutex_);
        runner_ = runner;
        // Requests left over would keep their child handles, and with them this link, alive.
        if (!runner)
            inbox_.clear();
    }

    std::vector<Request> take()
    {
        std::lock_guard lock(mutex_);
        wake_pending_ = false;
        return std::exchange(inbox_, {});
    }

private:
    std::mutex mutex_;
    Runner *runner_ = nullptr;
    std::vector<Request> inbox_;
    bool wake_pending_ = false;
};

// The running download child as the controls see it. Only the worker thread that owns the
// child acts on it, so a request can never reach a process that has already been reaped.
struct ChildHandle {
    std::shared_ptr<RunnerLink> link;
};

struct Entry {
    quint64 id = 0; // lets a run follow its tasks while rows above them are removed
    DownloadTask task;
    TaskState state = TaskState::Waiting;
    // What the row says beside its state: the saved file, why the download or the probe failed.
    QString detail;
    // The file its last download saved, absolute; empty unless it is done and named one.
    QString saved_file;
    // Why its probe learned nothing; empty when it did. The state to go back to when a new run
    // takes it again.
    QString probe_failure;

    TaskState queued_state() const
    {
        return probe_failure.isEmpty() ? TaskState::Waiting : TaskState::ProbeFailed;
    }
};

// Everything the GUI thread and a worker share; every field only under ytdlp_lock.
struct QueueState {
    std::mutex ytdlp_lock;
    QList<Entry> ytdlp_tasks;
    qsizetype ytdlp_current_index = -1;
    bool ytdlp_running = false;
    bool ytdlp_stop_requested = false;
    std::shared_ptr<ChildHandle> ytdlp_process;
    // The task at the index has been taken and its download is not done yet.
    bool in_hand = false;
    quint64 next_id = 1;
    // The queue is going away: a worker still busy starts nothing more.
    bool closing = false;
};

enum class ChildRequest { Pause, Resume, Stop };

} // namespace zelvo::run
