#include "queue/download_queue.h"

#include "queue/command.h"
#include "queue/line_splitter.h"
#include "queue/run_texts.h"
#include "queue/tools.h"

#include <QDir>
#include <QMetaObject>
#include <QProcess>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace zelvo {

std::optional<double> progress_percentage(const QString &line) {
    const QRegularExpressionMatch match = YTDLP_PROGRESS_RE.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // \d also matches digits of other scripts, which toDouble() does not read.
    const double value = match.captured(1).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString DownloadQueue::Status::text() const {
    return QStringLiteral("Queue: %1 / %2 completed").arg(completed).arg(total);
}

// Not anonymous: the runner needs a meta-object for the calls queued to it.
namespace run {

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

    void set(Runner *runner) {
        std::lock_guard lock(mutex_);
        runner_ = runner;
        // Requests left over would keep their child handles, and with them this link, alive.
        if (!runner)
            inbox_.clear();
    }

    std::vector<Request> take() {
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
// child acts on it, so a request can never reach a process id that has already been reaped.
struct ChildHandle {
    qint64 pid = 0;
    std::shared_ptr<RunnerLink> link;
};

struct Entry {
    quint64 id = 0; // lets a run follow its tasks while rows above them are removed
    DownloadTask task;
};

// Everything the GUI thread and a worker share; every field only under ytdlp_lock.
struct QueueState {
    std::mutex ytdlp_lock;
    QList<Entry> ytdlp_tasks;
    qsizetype ytdlp_current_index = -1;
    bool ytdlp_running = false;
    bool ytdlp_stop_requested = false;
    std::shared_ptr<ChildHandle> ytdlp_process;
    // The task at the index has been taken and its child is not done yet.
    bool in_hand = false;
    quint64 next_id = 1;
};

void hide_console_window([[maybe_unused]] QProcess *process) {
#ifdef Q_OS_WIN
    process->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        args->flags |= CREATE_NO_WINDOW;
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = SW_HIDE;
    });
#endif
}

enum class ChildRequest { Pause, Resume, Stop };

// Drives one run on the worker thread's event loop: the impersonation check, then one child
// after another. Created by the owner thread; deleted on the worker thread as it finishes, so
// that only that thread ever frees what it wrote.
class Runner : public QObject {
    Q_OBJECT
public:
    Runner(std::shared_ptr<QueueState> state, UpdateChannel *channel, ToolPaths tools,
           std::shared_ptr<ProcessControl> control, std::chrono::milliseconds check_limit,
           std::shared_ptr<RunnerLink> link)
        : state_(std::move(state))
        , channel_(channel)
        , tools_(std::move(tools))
        , control_(std::move(control))
        , check_limit_(check_limit)
        , link_(std::move(link)) {
        link_->set(this);
    }

    ~Runner() override { link_->set(nullptr); }

    Q_INVOKABLE void take_requests() {
        for (const RunnerLink::Request &request : link_->take())
            request(*this);
    }

    void begin() {
        {
            std::lock_guard lock(state_->ytdlp_lock);
            const auto &tasks = state_->ytdlp_tasks;
            for (qsizetype i = std::max<qsizetype>(0, state_->ytdlp_current_index + 1);
                 i < tasks.size(); ++i)
                range_.append(tasks[i].id);
        }
        start_check();
    }

    void request(const std::shared_ptr<ChildHandle> &handle, ChildRequest what) {
        // The child of that handle may be done by now; then there is nothing to act on.
        if (aborted_ || !child_ || handle != handle_ || child_->state() == QProcess::NotRunning)
            return;
        const qint64 pid = handle->pid;
        switch (what) {
        case ChildRequest::Pause: {
            const auto failure = control_->suspend(pid);
            channel_->post(status_text(failure ? pause_failed_text(*failure) : PAUSED_TEXT));
            break;
        }
        case ChildRequest::Resume: {
            const auto failure = control_->resume(pid);
            channel_->post(status_text(failure ? resume_failed_text(*failure) : RESUMED_TEXT));
            break;
        }
        case ChildRequest::Stop: {
            std::optional<QString> failure;
            if (control_->available()) {
                failure = control_->terminate(pid);
                // A suspended child acts on the termination only once it runs again.
                if (!failure)
                    control_->resume(pid);
            } else {
#ifdef Q_OS_WIN
                child_->kill(); // a console program ignores the close request of terminate()
#else
                child_->terminate();
#endif
            }
            channel_->post(status_text(failure ? stop_failed_text(*failure) : STOP_REQUESTED_TEXT));
            break;
        }
        }
    }

    // A stop while no child runs: a pending impersonation check need not be waited for.
    void stop_requested() {
        if (check_ && !check_cancelled_) {
            check_cancelled_ = true;
            check_->kill();
        }
    }

    // The queue is going away: end every child now and leave the event loop.
    void abort() {
        if (aborted_)
            return;
        aborted_ = true;
        delete check_timer_;
        check_timer_ = nullptr;
        if (check_) {
            check_->disconnect(this);
            end_process(check_, false);
            delete check_;
            check_ = nullptr;
        }
        if (child_) {
            child_->disconnect(this);
            end_process(child_, true);
            delete child_;
            child_ = nullptr;
        }
        handle_.reset();
        {
            std::lock_guard lock(state_->ytdlp_lock);
            state_->ytdlp_process.reset();
            state_->ytdlp_running = false;
            state_->ytdlp_stop_requested = false;
            state_->in_hand = false;
        }
        leave_thread();
    }

private:
    static Update status_text(const QString &text) {
        return {Update::Kind::StatusText, text};
    }
    static Update debug_text(const QString &text) {
        return {Update::Kind::DebugText, text};
    }

    void end_process(QProcess *process, bool polite) {
        if (process->state() == QProcess::NotRunning)
            return;
        if (polite && control_->available()) {
            if (!control_->terminate(process->processId()))
                control_->resume(process->processId());
            if (process->waitForFinished(2000))
                return;
        }
        process->kill();
        process->waitForFinished(2000);
    }

    void leave_thread() {
        thread()->quit();
    }

    // --- impersonation check ---

    void start_check() {
        const QStringList args = impersonation_check_command(tools_.ytdlp);
        check_ = new QProcess(this);
        check_->setProgram(args.first());
        check_->setArguments(args.mid(1));
        check_->setStandardInputFile(QProcess::nullDevice());
        check_->setStandardOutputFile(QProcess::nullDevice());
        check_->setStandardErrorFile(QProcess::nullDevice());
        hide_console_window(check_);
        connect(check_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            check_done(status == QProcess::NormalExit && code == 0);
        });
        connect(check_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                check_done(false);
        });
        check_timer_ = new QTimer(this);
        check_timer_->setSingleShot(true);
        connect(check_timer_, &QTimer::timeout, this, [this] {
            // An answer that never comes counts as "unsupported"; the finished signal follows
            // once the killed child has been reaped.
            if (check_)
                check_->kill();
        });
        check_timer_->start(check_limit_);
        check_->start(QIODevice::ReadOnly);
    }

    void check_done(bool supported) {
        if (!check_)
            return;
        check_->disconnect(this);
        check_->deleteLater();
        check_ = nullptr;
        delete check_timer_;
        check_timer_ = nullptr;
        impersonate_ = supported;
        if (!supported && !check_cancelled_)
            channel_->post(debug_text(IMPERSONATION_UNAVAILABLE_TEXT));
        next_task();
    }

    // --- tasks ---

    void next_task() {
        if (aborted_)
            return;
        std::optional<DownloadTask> task;
        qsizetype position = -1;
        qsizetype total = 0;
        {
            std::lock_guard lock(state_->ytdlp_lock);
            auto &tasks = state_->ytdlp_tasks;
            // A task removed during the run is passed over; one that moved up is still found.
            while (!state_->ytdlp_stop_requested && !task && cursor_ < range_.size()) {
                const quint64 id = range_[cursor_++];
                const auto it = std::find_if(tasks.cbegin(), tasks.cend(),
                                             [id](const Entry &e) { return e.id == id; });
                if (it == tasks.cend())
                    continue;
                position = it - tasks.cbegin();
                state_->ytdlp_current_index = position;
                state_->in_hand = true;
                task = it->task;
                total = tasks.size();
            }
        }
        if (!task) {
            finish_run();
            return;
        }
        channel_->post({{Update::Kind::ProgressReset, {}}, {Update::Kind::QueueStatus, {}}});

        const bool folder_ready = QDir().mkpath(task->dest);
        const QStringList args = build_ytdlp_command(*task, tools_, impersonate_);
        channel_->post({status_text(start_status_text(position + 1, total, *task)),
                        debug_text(start_debug_text(tools_, args))});
        if (!folder_ready) {
            channel_->post(debug_text(error_line(folder_error_message(task->dest))));
            child_done(1);
            return;
        }
        spawn(args, task->dest);
    }

    void spawn(const QStringList &args, const QString &dest) {
        splitter_ = LineSplitter();
        read_failed_ = false;
        child_ = new QProcess(this);
        // Merged so that progress and messages arrive in the order yt-dlp wrote them.
        child_->setProcessChannelMode(QProcess::MergedChannels);
        child_->setStandardInputFile(QProcess::nullDevice());
        child_->setWorkingDirectory(dest);
        child_->setProgram(args.first());
        child_->setArguments(args.mid(1));
        hide_console_window(child_);
        connect(child_, &QProcess::started, this, &Runner::publish_child);
        connect(child_, &QProcess::readyReadStandardOutput, this, &Runner::read_output);
        connect(child_, &QProcess::finished, this, &Runner::child_finished);
        connect(child_, &QProcess::errorOccurred, this, &Runner::child_error);
        child_->start(QIODevice::ReadOnly);
    }

    void publish_child() {
        handle_ = std::make_shared<ChildHandle>(ChildHandle{child_->processId(), link_});
        std::lock_guard lock(state_->ytdlp_lock);
        state_->ytdlp_process = handle_;
    }

    void read_output() {
        if (!child_)
            return;
        QList<Update> updates;
        for (const QByteArray &line : splitter_.feed(child_->readAllStandardOutput()))
            add_line(updates, line);
        channel_->post(std::move(updates));
    }

    void add_line(QList<Update> &updates, const QByteArray &line) {
        const QString text = QString::fromLocal8Bit(line);
        updates.append(debug_text(text));
        if (const auto percentage = progress_percentage(text))
            updates.append({Update::Kind::Bar, {}, *percentage});
    }

    void child_error(QProcess::ProcessError error) {
        if (!child_)
            return;
        if (error == QProcess::FailedToStart) {
            channel_->post(debug_text(error_line(child_->errorString())));
            child_done(1);
        } else if (error == QProcess::ReadError && !read_failed_) {
            // Nothing may keep running out of reach of Stop: end the child; the finished
            // signal follows once it has been reaped.
            read_failed_ = true;
            channel_->post(debug_text(error_line(child_->errorString())));
            child_->kill();
        }
    }

    void child_finished(int code, QProcess::ExitStatus status) {
        if (!child_)
            return;
        read_output();
        QList<Update> last;
        if (const auto line = splitter_.finish())
            add_line(last, *line);
        channel_->post(std::move(last));
        int exit_code = code;
        if (read_failed_)
            exit_code = 1;
        else if (status == QProcess::CrashExit)
            exit_code = -code; // the signal number on Unix
        child_done(exit_code);
    }

    void child_done(int exit_code) {
        if (child_) {
            child_->disconnect(this);
            child_->deleteLater();
            child_ = nullptr;
        }
        handle_.reset();
        bool stop = false;
        {
            std::lock_guard lock(state_->ytdlp_lock);
            state_->ytdlp_process.reset();
            state_->in_hand = false;
            stop = state_->ytdlp_stop_requested;
        }
        channel_->post({status_text(result_status_text(exit_code, stop)),
                        debug_text(result_debug_text(exit_code))});
        if (stop) {
            finish_run();
            return;
        }
        // Queued, so that a child that failed inside start() does not nest the next task.
        QMetaObject::invokeMethod(this, &Runner::next_task, Qt::QueuedConnection);
    }

    void finish_run() {
        {
            std::lock_guard lock(state_->ytdlp_lock);
            state_->ytdlp_running = false;
            state_->ytdlp_stop_requested = false;
            state_->in_hand = false;
        }
        channel_->post({{Update::Kind::QueueStatus, {}}, status_text(QUEUE_FINISHED_TEXT)});
        leave_thread();
    }

    std::shared_ptr<QueueState> state_;
    UpdateChannel *channel_;
    const ToolPaths tools_;
    std::shared_ptr<ProcessControl> control_;
    const std::chrono::milliseconds check_limit_;

    QList<quint64> range_;
    qsizetype cursor_ = 0;
    bool impersonate_ = true;

    QProcess *check_ = nullptr;
    QTimer *check_timer_ = nullptr;
    bool check_cancelled_ = false;

    QProcess *child_ = nullptr;
    std::shared_ptr<ChildHandle> handle_;
    LineSplitter splitter_;
    bool read_failed_ = false;
    bool aborted_ = false;
    const std::shared_ptr<RunnerLink> link_;
};

struct Run {
    QThread *thread = nullptr;
    std::shared_ptr<RunnerLink> link;
};

void RunnerLink::post(Request request) {
    std::lock_guard lock(mutex_);
    if (!runner_)
        return;
    inbox_.push_back(std::move(request));
    // The runner cannot go away while the lock is held, so the call always has a receiver.
    if (!std::exchange(wake_pending_, true))
        QMetaObject::invokeMethod(runner_, "take_requests", Qt::QueuedConnection);
}

} // namespace run

using namespace run;

struct DownloadQueue::Private {
    ToolPaths locations;
    std::shared_ptr<ProcessControl> control;
    std::shared_ptr<QueueState> state = std::make_shared<QueueState>();
    UpdateChannel channel;
    // The active run last; earlier ones are still winding down.
    std::vector<Run> runs;
    std::chrono::milliseconds check_limit{30'000};

    std::shared_ptr<ChildHandle> published_child() const {
        std::lock_guard lock(state->ytdlp_lock);
        return state->ytdlp_process;
    }

    static void post_request(const std::shared_ptr<ChildHandle> &handle, ChildRequest what) {
        if (handle)
            handle->link->post([handle, what](Runner &runner) { runner.request(handle, what); });
    }
};

DownloadQueue::DownloadQueue(ToolPaths locations, std::shared_ptr<ProcessControl> control,
                             QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>()) {
    d->locations = std::move(locations);
    d->control = control ? std::move(control) : unavailable_process_control();
}

DownloadQueue::~DownloadQueue() {
    for (const Run &run : d->runs) {
        run.thread->disconnect(this);
        run.link->post([](Runner &runner) { runner.abort(); });
    }
    for (const Run &run : d->runs) {
        // A worker that does not come back in time is left alone rather than deleted under
        // its feet.
        if (!run.thread->wait(5000))
            continue;
        delete run.thread;
    }
}

UpdateChannel *DownloadQueue::channel() const {
    return &d->channel;
}

const ToolPaths &DownloadQueue::locations() const {
    return d->locations;
}

bool DownloadQueue::process_control_available() const {
    return d->control->available();
}

void DownloadQueue::append(DownloadTask task) {
    std::lock_guard lock(d->state->ytdlp_lock);
    d->state->ytdlp_tasks.append(Entry{d->state->next_id++, std::move(task)});
}

DownloadQueue::RemoveResult DownloadQueue::remove_at(qsizetype position) {
    QueueState &s = *d->state;
    std::lock_guard lock(s.ytdlp_lock);
    if (position < 0 || position >= s.ytdlp_tasks.size())
        return RemoveResult::NoSuchTask;
    if (s.ytdlp_running && position == s.ytdlp_current_index)
        return RemoveResult::InHand;
    s.ytdlp_tasks.removeAt(position);
    const qsizetype n = s.ytdlp_tasks.size();
    if (s.ytdlp_current_index > position)
        --s.ytdlp_current_index;
    else if (s.ytdlp_current_index >= n)
        s.ytdlp_current_index = n - 1;
    return RemoveResult::Removed;
}

QList<DownloadTask> DownloadQueue::tasks() const {
    QList<DownloadTask> result;
    std::lock_guard lock(d->state->ytdlp_lock);
    result.reserve(d->state->ytdlp_tasks.size());
    for (const Entry &e : d->state->ytdlp_tasks)
        result.append(e.task);
    return result;
}

qsizetype DownloadQueue::current_index() const {
    std::lock_guard lock(d->state->ytdlp_lock);
    return d->state->ytdlp_current_index;
}

bool DownloadQueue::running() const {
    std::lock_guard lock(d->state->ytdlp_lock);
    return d->state->ytdlp_running;
}

DownloadQueue::Status DownloadQueue::status() const {
    qsizetype index = -1;
    bool in_hand = false;
    Status status;
    {
        std::lock_guard lock(d->state->ytdlp_lock);
        index = d->state->ytdlp_current_index;
        in_hand = d->state->in_hand;
        status.total = d->state->ytdlp_tasks.size();
    }
    // The task at the index is done unless its download is still in progress.
    status.completed = std::clamp<qsizetype>(in_hand ? index : index + 1, 0, status.total);
    status.percentage =
        status.total > 0 ? double(status.completed) / double(status.total) * 100.0 : 0.0;
    return status;
}

DownloadQueue::StartResult DownloadQueue::start() {
    const std::optional<QString> ytdlp = resolve_tool(d->locations.ytdlp);
    if (!ytdlp)
        return StartResult::YtdlpMissing;
    const std::optional<QString> ffmpeg = resolve_tool(d->locations.ffmpeg);
    if (!ffmpeg)
        return StartResult::FfmpegMissing;
    {
        QueueState &s = *d->state;
        std::lock_guard lock(s.ytdlp_lock);
        if (s.ytdlp_running)
            return StartResult::AlreadyRunning;
        if (s.ytdlp_tasks.isEmpty())
            return StartResult::Empty;
        s.ytdlp_running = true;
        s.ytdlp_stop_requested = false;
        s.in_hand = false;
        if (s.ytdlp_current_index >= s.ytdlp_tasks.size() - 1)
            s.ytdlp_current_index = -1;
    }

    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("zelvo-queue-run"));
    auto link = std::make_shared<RunnerLink>();
    auto *runner = new Runner(d->state, &d->channel, ToolPaths{*ytdlp, *ffmpeg}, d->control,
                              d->check_limit, link);
    runner->moveToThread(thread);
    connect(thread, &QThread::started, runner, &Runner::begin);
    connect(thread, &QThread::finished, runner, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, thread] {
        const auto it = std::find_if(d->runs.begin(), d->runs.end(),
                                     [thread](const Run &r) { return r.thread == thread; });
        if (it == d->runs.end())
            return;
        thread->wait();
        delete thread;
        d->runs.erase(it);
        // Whoever listens sees every update of the run before it hears that the run is over.
        d->channel.flush();
        Q_EMIT run_finished();
    });
    d->runs.push_back(Run{thread, std::move(link)});
    thread->start();
    return StartResult::Started;
}

void DownloadQueue::pause_current() {
    if (!d->control->available())
        return;
    d->post_request(d->published_child(), ChildRequest::Pause);
}

void DownloadQueue::resume_current() {
    if (!d->control->available())
        return;
    d->post_request(d->published_child(), ChildRequest::Resume);
}

void DownloadQueue::stop_queue() {
    std::shared_ptr<ChildHandle> handle;
    {
        QueueState &s = *d->state;
        std::lock_guard lock(s.ytdlp_lock);
        if (!s.ytdlp_running && !s.ytdlp_process)
            return;
        s.ytdlp_stop_requested = true;
        handle = s.ytdlp_process;
    }
    if (handle) {
        d->post_request(handle, ChildRequest::Stop);
    } else if (!d->runs.empty()) {
        d->runs.back().link->post([](Runner &runner) { runner.stop_requested(); });
    }
}

void DownloadQueue::set_impersonation_check_limit(std::chrono::milliseconds limit) {
    d->check_limit = limit;
}

} // namespace zelvo

#include "download_queue.moc"
