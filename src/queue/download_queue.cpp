// GUI thread: the queue model, Start and the controls' front; the run itself is in
// queue_runner.cpp, on its worker thread.

#include "queue/download_queue.h"

#include "base/system.h"
#include "base/tool_lookup.h"
#include "queue/queue_runner.h"
#include "queue/queue_state.h"
#include "ytdlp/run_texts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <utility>
#include <vector>

namespace zelvo {

using namespace run;

namespace {

// How long closing the queue waits for its workers in all.
constexpr int CLOSE_WAIT_MS = 1500;

struct Run {
    QThread *thread = nullptr;
    std::shared_ptr<RunnerLink> link;
};

} // namespace

QString DownloadQueue::Status::text() const
{
    return QStringLiteral("Queue: %1 / %2 completed").arg(completed).arg(total);
}

struct DownloadQueue::Private {
    ToolPaths locations;
    std::shared_ptr<ProcessControl> control;
    std::shared_ptr<QueueState> state = std::make_shared<QueueState>();
    UpdateChannel channel;
    // The active run last; earlier ones are still winding down.
    std::vector<Run> runs;
    std::chrono::milliseconds check_limit{30'000};
    bool menu_updates_ytdlp = false;
    bool windows = os_name() == QLatin1String("Windows");
    QList<quint64> last_range; // the tasks the latest Start took
    std::function<bool(const QString &)> make_folder = [](const QString &path) {
        return QDir().mkpath(path);
    };

    std::shared_ptr<ChildHandle> published_child() const
    {
        std::lock_guard lock(state->ytdlp_lock);
        return state->ytdlp_process;
    }

    static void post_request(const std::shared_ptr<ChildHandle> &handle, ChildRequest what)
    {
        if (handle)
            handle->link->post([handle, what](Runner &runner) { runner.request(handle, what); });
    }
};

DownloadQueue::DownloadQueue(ToolPaths locations, std::shared_ptr<ProcessControl> control,
                             QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->locations = std::move(locations);
    d->control = control ? std::move(control) : unavailable_process_control();
}

DownloadQueue::~DownloadQueue()
{
    {
        std::lock_guard lock(d->state->ytdlp_lock);
        d->state->closing = true;
    }
    for (const Run &run : d->runs) {
        run.thread->disconnect(this);
        run.link->post([](Runner &runner) { runner.abort(); });
    }
    const QDeadlineTimer deadline(CLOSE_WAIT_MS);
    for (const Run &run : d->runs) {
        // A worker that does not come back in time is left alone rather than deleted under
        // its feet; what it holds of the queue is shared, so nothing it uses goes away. Its
        // thread object goes once it has ended, if an event loop is still there to see it.
        if (!run.thread->wait(deadline)) {
            QThread *thread = run.thread;
            connect(thread, &QThread::finished, thread, [thread] {
                thread->wait();
                thread->deleteLater();
            });
            if (thread->isFinished()) {
                thread->wait();
                delete thread;
            }
            continue;
        }
        delete run.thread;
    }
}

UpdateChannel *DownloadQueue::channel() const
{
    return &d->channel;
}

const ToolPaths &DownloadQueue::locations() const
{
    return d->locations;
}

void DownloadQueue::set_locations(ToolPaths locations)
{
    d->locations = std::move(locations);
}

bool DownloadQueue::process_control_available() const
{
    return d->control->available();
}

void DownloadQueue::append(DownloadTask task, const QString &probe_failure)
{
    Entry entry;
    entry.task = std::move(task);
    entry.probe_failure = probe_failure;
    entry.state = entry.queued_state();
    entry.detail = probe_failure;
    std::lock_guard lock(d->state->ytdlp_lock);
    // The run's range was fixed at Start: the row says when this one comes.
    if (d->state->ytdlp_running)
        entry.detail = QStringList{probe_failure, ADDED_DURING_RUN_TEXT}.join(u'\n').trimmed();
    entry.id = d->state->next_id++;
    d->state->ytdlp_tasks.append(std::move(entry));
}

DownloadQueue::RemoveResult DownloadQueue::remove_at(qsizetype position)
{
    QueueState &s = *d->state;
    std::lock_guard lock(s.ytdlp_lock);
    if (position < 0 || position >= s.ytdlp_tasks.size())
        return RemoveResult::NoSuchTask;
    if (s.in_hand && position == s.ytdlp_current_index)
        return RemoveResult::InHand;
    s.ytdlp_tasks.removeAt(position);
    // The index names the last task taken; each removed task at or before it moves it back by
    // one. Otherwise the task behind a removed one at the index would count as processed.
    if (position <= s.ytdlp_current_index)
        --s.ytdlp_current_index;
    return RemoveResult::Removed;
}

QList<DownloadTask> DownloadQueue::tasks() const
{
    QList<DownloadTask> result;
    std::lock_guard lock(d->state->ytdlp_lock);
    result.reserve(d->state->ytdlp_tasks.size());
    for (const Entry &e : d->state->ytdlp_tasks)
        result.append(e.task);
    return result;
}

QList<DownloadQueue::Row> DownloadQueue::rows() const
{
    QList<Row> result;
    std::lock_guard lock(d->state->ytdlp_lock);
    result.reserve(d->state->ytdlp_tasks.size());
    for (const Entry &e : d->state->ytdlp_tasks)
        result.append(Row{e.id, e.task, e.state, e.detail, e.saved_file});
    return result;
}

qsizetype DownloadQueue::current_index() const
{
    std::lock_guard lock(d->state->ytdlp_lock);
    return d->state->ytdlp_current_index;
}

bool DownloadQueue::running() const
{
    std::lock_guard lock(d->state->ytdlp_lock);
    return d->state->ytdlp_running;
}

DownloadQueue::RunCounts DownloadQueue::last_run_counts() const
{
    RunCounts counts;
    std::lock_guard lock(d->state->ytdlp_lock);
    for (const Entry &e : d->state->ytdlp_tasks) {
        if (!d->last_range.contains(e.id))
            continue;
        if (e.state == TaskState::Done)
            ++counts.downloaded;
        else if (e.state == TaskState::Failed)
            ++counts.failed;
    }
    return counts;
}

DownloadQueue::Status DownloadQueue::status() const
{
    Status status;
    {
        std::lock_guard lock(d->state->ytdlp_lock);
        status.total = d->state->ytdlp_tasks.size();
        // A failed, stopped or never started download is not completed.
        status.completed =
            std::count_if(d->state->ytdlp_tasks.cbegin(), d->state->ytdlp_tasks.cend(),
                          [](const Entry &e) { return e.state == TaskState::Done; });
    }
    status.percentage =
        status.total > 0 ? double(status.completed) / double(status.total) * 100.0 : 0.0;
    return status;
}

DownloadQueue::StartResult DownloadQueue::start()
{
    const std::optional<QString> ytdlp = resolve_tool(d->locations.ytdlp);
    if (!ytdlp)
        return StartResult::YtdlpMissing;
    const std::optional<QString> ffmpeg = resolve_tool(d->locations.ffmpeg);
    if (!ffmpeg)
        return StartResult::FfmpegMissing;
    QList<quint64> range;
    quint64 first_added_id = 0;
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
        // Fixed here, so that a task added after Start has returned is left to the next run.
        // The run's tasks wait again, whatever their last download did.
        for (qsizetype i = s.ytdlp_current_index + 1; i < s.ytdlp_tasks.size(); ++i) {
            Entry &e = s.ytdlp_tasks[i];
            range.append(e.id);
            e.state = e.queued_state();
            e.detail = e.probe_failure;
            e.saved_file.clear();
        }
        first_added_id = s.next_id;
    }

    d->channel.post({{Update::Kind::RunStarted, {}}, {Update::Kind::TaskStates, {}}});
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("zelvo-queue-run"));
    auto link = std::make_shared<RunnerLink>();
    RunSetup setup;
    setup.state = d->state;
    setup.updates = d->channel.poster();
    setup.tools = ToolPaths{*ytdlp, *ffmpeg};
    setup.control = d->control;
    setup.check_limit = d->check_limit;
    setup.link = link;
    d->last_range = range;
    setup.range = std::move(range);
    setup.first_added_id = first_added_id;
    setup.windows = d->windows;
    setup.menu_updates_ytdlp = d->menu_updates_ytdlp;
    setup.make_folder = d->make_folder;
    auto *runner = new Runner(std::move(setup));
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
        // Whoever listens sees every update of the run before it hears that the run is over;
        // the rest of a flood still arrives in batches, so the event loop keeps its turns.
        d->channel.call_when_delivered([this] { Q_EMIT run_finished(); });
    });
    d->runs.push_back(Run{thread, std::move(link)});
    thread->start();
    return StartResult::Started;
}

void DownloadQueue::pause_current()
{
    if (!d->control->available())
        return;
    d->post_request(d->published_child(), ChildRequest::Pause);
}

void DownloadQueue::resume_current()
{
    if (!d->control->available())
        return;
    d->post_request(d->published_child(), ChildRequest::Resume);
}

void DownloadQueue::stop_queue()
{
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

void DownloadQueue::set_folder_maker(std::function<bool(const QString &)> make_folder)
{
    d->make_folder = std::move(make_folder);
}

void DownloadQueue::set_ytdlp_menu_updates(bool menu_updates)
{
    d->menu_updates_ytdlp = menu_updates;
}

void DownloadQueue::set_windows(bool windows)
{
    d->windows = windows;
}

void DownloadQueue::set_impersonation_check_limit(std::chrono::milliseconds limit)
{
    d->check_limit = limit;
}

} // namespace zelvo
