// Worker thread: one run of the queue. Nothing here touches a widget; every change reaches the
// window through the update channel.

#include "queue/queue_runner.h"

#include "process/process_tree.h"
#include "ytdlp/command.h"
#include "ytdlp/progress_line.h"
#include "ytdlp/run_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <utility>

namespace zelvo {

YtdlpInstallFacts gather_ytdlp_install_facts(const QString &path)
{
    YtdlpInstallFacts facts;
    facts.path = path;
    const QFileInfo info(path);
    if (info.isSymLink())
        facts.target = info.canonicalFilePath();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        facts.head = file.read(MAX_HEAD_BYTES);
    return facts;
}

} // namespace zelvo

namespace zelvo::run {

namespace {

// How far the window may fall behind, in updates and in characters of text, before output is
// left in the pipe for a while, and how much of it is read at once.
constexpr qsizetype MAX_BACKLOG = 20'000;
constexpr qsizetype MAX_BACKLOG_CHARS = 4 * 1024 * 1024;
constexpr qint64 MAX_READ_BYTES = 256 * 1024;
constexpr int BACKLOG_RETRY_MS = 5;
// What is kept of the answer to "--version": one short line.
constexpr qint64 VERSION_ANSWER_BYTES = 4096;
// What is read of the pipe after the tree was ended for the queue's end: at most what a pipe
// holds, many times over.
constexpr qint64 MAX_DRAIN_BYTES = 8 * 1024 * 1024;

Update status_text(const QString &text)
{
    return {Update::Kind::StatusText, text};
}

Update debug_text(const QString &text)
{
    return {Update::Kind::DebugText, text};
}

} // namespace

void RunnerLink::post(Request request)
{
    std::lock_guard lock(mutex_);
    if (!runner_)
        return;
    inbox_.push_back(std::move(request));
    // The runner cannot go away while the lock is held, so the call always has a receiver.
    if (!std::exchange(wake_pending_, true))
        QMetaObject::invokeMethod(runner_, "take_requests", Qt::QueuedConnection);
}

Runner::Runner(RunSetup setup)
    : setup_(std::move(setup))
{
    setup_.link->set(this);
    read_timer_.setSingleShot(true);
    connect(&read_timer_, &QTimer::timeout, this, &Runner::read_output);
}

Runner::~Runner()
{
    setup_.link->set(nullptr);
}

void Runner::take_requests()
{
    for (const RunnerLink::Request &request : setup_.link->take())
        request(*this);
}

void Runner::begin()
{
    // How this yt-dlp is brought up to date, for the advice after a failure: a link and a few
    // hundred bytes of the file.
    installation_ = classify_ytdlp_install(gather_ytdlp_install_facts(setup_.tools.ytdlp));
    // Both questions go to yt-dlp at once, so that its version costs the run no extra wait.
    preparing_ = true;
    check_timer_ = new QTimer(this);
    check_timer_->setSingleShot(true);
    connect(check_timer_, &QTimer::timeout, this, [this] {
        // An answer that never comes counts as "unsupported" or "unknown"; the finished signals
        // follow once the killed trees have ended.
        if (check_)
            check_->signal(TreeSignal::Kill);
        if (version_query_)
            version_query_->signal(TreeSignal::Kill);
    });
    check_timer_->start(setup_.check_limit);
    start_version_query();
    start_check();
    preparing_ = false;
    preparations_done();
}

void Runner::request(const std::shared_ptr<ChildHandle> &handle, ChildRequest what)
{
    // The child of that handle may be done by now; then there is nothing to act on.
    if (aborted_ || !child_ || handle != handle_ || !child_->running())
        return;
    ProcessControl &control = *setup_.control;
    switch (what) {
    case ChildRequest::Pause: {
        const auto failure = control.suspend(child_->id());
        setup_.updates.post(status_text(failure ? pause_failed_text(*failure) : PAUSED_TEXT));
        if (!failure && !paused_) {
            paused_ = true;
            set_task_state(TaskState::Paused);
        }
        break;
    }
    case ChildRequest::Resume: {
        const auto failure = control.resume(child_->id());
        setup_.updates.post(status_text(failure ? resume_failed_text(*failure) : RESUMED_TEXT));
        if (!failure && paused_) {
            paused_ = false;
            show_current_phase();
        }
        break;
    }
    case ChildRequest::Stop: {
        std::optional<QString> failure;
        if (control.available()) {
            failure = control.terminate(child_->id());
            if (!failure) {
                // A suspended tree acts on the request only once it runs again.
                control.resume(child_->id());
                child_->kill_after(STOP_GRACE);
            }
        } else {
            failure = child_->stop(STOP_GRACE);
        }
        setup_.updates.post(
            status_text(failure ? stop_failed_text(*failure) : STOP_REQUESTED_TEXT));
        break;
    }
    }
}

void Runner::stop_requested()
{
    if (check_cancelled_)
        return;
    check_cancelled_ = true;
    if (version_query_)
        version_query_->end_now(EXIT_LIMIT / 2);
    if (check_)
        check_->end_now(EXIT_LIMIT);
}

void Runner::abort()
{
    if (aborted_)
        return;
    aborted_ = true;
    read_timer_.stop();
    delete check_timer_;
    check_timer_ = nullptr;
    for (ProcessTree **question : {&check_, &version_query_}) {
        if (*question) {
            (*question)->disconnect(this);
            (*question)->end_now(EXIT_LIMIT / 4);
            delete *question;
            *question = nullptr;
        }
    }
    if (child_) {
        child_->disconnect(this);
        child_->end_now(EXIT_LIMIT);
        clean_up_after_abort();
        delete child_;
        child_ = nullptr;
    }
    handle_.reset();
    {
        std::lock_guard lock(setup_.state->ytdlp_lock);
        setup_.state->ytdlp_process.reset();
        setup_.state->ytdlp_running = false;
        setup_.state->ytdlp_stop_requested = false;
        setup_.state->in_hand = false;
    }
    leave_thread();
}

void Runner::leave_thread()
{
    thread()->quit();
}

void Runner::clean_up_after_abort()
{
    // Nothing is removed while anything of the tree may still write, nor after yt-dlp ended
    // well.
    if (child_->running() || (exit_code_ && *exit_code_ == 0))
        return;
    qint64 drained = 0;
    while (drained < MAX_DRAIN_BYTES) {
        const QByteArray chunk = child_->read_output(MAX_READ_BYTES);
        if (chunk.isEmpty())
            break;
        drained += chunk.size();
        output_.feed(chunk);
    }
    output_.finish();
    leftovers_.clean_up(output_.watch());
}

// --- impersonation check ---

void Runner::start_check()
{
    check_ = new ProcessTree(ProcessTree::Output::Discard, this);
    connect(check_, &ProcessTree::finished, this, [this](int code) { check_done(code == 0); });
    connect(check_, &ProcessTree::failed, this, [this] {
        if (check_ && !check_->running())
            check_done(false);
    });
    check_->start(impersonation_check_command(setup_.tools.ytdlp));
}

void Runner::start_version_query()
{
    version_query_ = new ProcessTree(ProcessTree::Output::Separate, this);
    version_query_->set_capture_limit(VERSION_ANSWER_BYTES);
    connect(version_query_, &ProcessTree::finished, this, [this](int code) {
        if (code == 0 && version_query_) {
            ytdlp_version_ = parse_ytdlp_version(QString::fromLocal8Bit(
                version_query_->captured(ProcessTree::Stream::StandardOutput)));
        }
        version_done();
    });
    connect(version_query_, &ProcessTree::failed, this, [this] {
        if (version_query_ && !version_query_->running())
            version_done();
    });
    version_query_->start(version_command(setup_.tools.ytdlp));
}

void Runner::version_done()
{
    if (!version_query_)
        return;
    version_query_->disconnect(this);
    version_query_->deleteLater();
    version_query_ = nullptr;
    preparations_done();
}

void Runner::preparations_done()
{
    if (preparing_ || check_ || version_query_)
        return;
    delete check_timer_;
    check_timer_ = nullptr;
    next_task();
}

void Runner::check_done(bool supported)
{
    if (!check_)
        return;
    check_->disconnect(this);
    check_->deleteLater();
    check_ = nullptr;
    impersonate_ = supported;
    if (!supported && !check_cancelled_)
        setup_.updates.post(debug_text(IMPERSONATION_UNAVAILABLE_TEXT));
    preparations_done();
}

// --- tasks ---

void Runner::next_task()
{
    if (aborted_)
        return;
    QueueState &state = *setup_.state;
    std::optional<DownloadTask> task;
    qsizetype position = -1;
    qsizetype total = 0;
    {
        std::lock_guard lock(state.ytdlp_lock);
        auto &tasks = state.ytdlp_tasks;
        // A task removed during the run is passed over; one that moved up is still found.
        while (!state.closing && !state.ytdlp_stop_requested && !task &&
               cursor_ < setup_.range.size()) {
            const quint64 id = setup_.range[cursor_++];
            const auto it = std::find_if(tasks.begin(), tasks.end(),
                                         [id](const Entry &e) { return e.id == id; });
            if (it == tasks.end())
                continue;
            position = it - tasks.begin();
            state.ytdlp_current_index = position;
            state.in_hand = true;
            it->state = TaskState::Downloading;
            it->detail.clear();
            it->saved_file.clear();
            child_task_id_ = id;
            task = it->task;
            total = tasks.size();
        }
    }
    if (!task) {
        finish_run();
        return;
    }
    output_ = DownloadOutput();
    leftovers_ = TaskLeftovers();
    paused_ = false;
    shown_step_.clear();
    task_dest_ = task->dest;
    setup_.updates.post({{Update::Kind::ProgressReset, {}},
                         {Update::Kind::QueueStatus, {}},
                         {Update::Kind::TaskStates, {}}});

    const bool folder_ready = setup_.make_folder(task->dest);
    {
        // The folder may have taken long (a hung network share); a queue that went away in the
        // meantime must not find a download started behind its back.
        std::lock_guard lock(state.ytdlp_lock);
        if (state.closing) {
            leave_thread();
            return;
        }
    }
    const QStringList args = build_ytdlp_command(*task, setup_.tools, impersonate_, setup_.windows);
    setup_.updates.post(
        {status_text(start_status_text(position + 1, total, *task)),
         debug_text(start_debug_text(
             setup_.tools, ytdlp_version_debug_text(ytdlp_version_, setup_.today), args))});
    if (!folder_ready) {
        setup_.updates.post(debug_text(error_line(folder_error_message(task->dest))));
        child_done(
            1, make_failure(FailureKind::DestinationNotWritable, folder_error_message(task->dest)));
        return;
    }
    // yt-dlp says nothing of a cookies file that is not there (and leaves an empty one there).
    if (!task->cookies.isEmpty() && !QFileInfo::exists(task->cookies))
        setup_.updates.post(status_text(missing_cookies_text(task->cookies)));
    spawn(args, task->dest);
}

void Runner::spawn(const QStringList &args, const QString &dest)
{
    read_failed_ = false;
    exit_code_.reset();
    // Files that are not older than this and that a step is writing are the task's own.
    leftovers_ = TaskLeftovers(dest, QDateTime::currentDateTimeUtc());
    child_ = new ProcessTree(ProcessTree::Output::Merged, this);
    connect(child_, &ProcessTree::started, this, &Runner::publish_child);
    connect(child_, &ProcessTree::output_ready, this, &Runner::read_output);
    connect(child_, &ProcessTree::finished, this, &Runner::child_finished);
    connect(child_, &ProcessTree::failed, this, &Runner::child_failed);
    child_->start(args, dest);
}

void Runner::publish_child()
{
    handle_ = std::make_shared<ChildHandle>(ChildHandle{setup_.link});
    bool stop = false;
    {
        std::lock_guard lock(setup_.state->ytdlp_lock);
        setup_.state->ytdlp_process = handle_;
        stop = setup_.state->ytdlp_stop_requested;
    }
    // Stop was pressed while the child was being started, when there was nothing to act on
    // yet: act on it now rather than let the whole download run.
    if (stop)
        request(handle_, ChildRequest::Stop);
}

// Reads what the child has written, a bounded piece at a time. While the window is behind, the
// pipe is left alone: the rest waits there and the child blocks on its next write, so a flood
// piles up neither as updates nor in memory.
void Runner::read_output()
{
    if (!child_)
        return;
    const bool behind = setup_.updates.backlog() > MAX_BACKLOG ||
                        setup_.updates.backlog_chars() > MAX_BACKLOG_CHARS;
    child_->set_reading_paused(behind);
    if (behind) {
        read_later(BACKLOG_RETRY_MS);
        return;
    }
    const QByteArray chunk = child_->read_output(MAX_READ_BYTES);
    if (!child_)
        return;
    if (!chunk.isEmpty()) {
        setup_.updates.post(output_.feed(chunk));
        // A file a step starts to write is judged as its line is read.
        leftovers_.follow(output_.watch());
        show_phase();
        read_later(0);
        return;
    }
    if (exit_code_ && child_->output_ended())
        child_output_done();
}

void Runner::read_later(int ms)
{
    if (!read_timer_.isActive())
        read_timer_.start(ms);
}

void Runner::show_phase()
{
    // Paused stays paused while output that was already written comes in.
    if (paused_ || output_.current_step() == shown_step_)
        return;
    show_current_phase();
}

void Runner::show_current_phase()
{
    shown_step_ = output_.current_step();
    if (shown_step_.isEmpty())
        set_task_state(TaskState::Downloading);
    else
        set_task_state(TaskState::PostProcessing, shown_step_.trimmed());
}

void Runner::set_task_state(TaskState task_state, const QString &detail)
{
    {
        std::lock_guard lock(setup_.state->ytdlp_lock);
        for (Entry &e : setup_.state->ytdlp_tasks) {
            if (e.id == child_task_id_) {
                e.state = task_state;
                e.detail = detail;
            }
        }
    }
    setup_.updates.post({Update::Kind::TaskStates, {}});
}

void Runner::child_failed(const QString &message)
{
    if (!child_)
        return;
    if (!child_->running()) {
        // Never started: the destination folder could not be entered, or yt-dlp not run.
        setup_.updates.post(debug_text(error_line(message)));
        child_done(1, child_->start_failure() == ProcessTree::StartFailure::WorkingFolder
                          ? make_failure(FailureKind::DestinationNotWritable, message)
                          : tool_not_started_failure(message));
    } else if (!read_failed_) {
        // Nothing may keep running out of reach of Stop: end the tree; the finished signal
        // follows once it has ended.
        read_failed_ = true;
        setup_.updates.post(debug_text(error_line(message)));
        child_->signal(TreeSignal::Kill);
    }
}

// The child has exited; its result follows once everything it wrote has been read.
void Runner::child_finished(int code)
{
    if (!child_)
        return;
    exit_code_ = read_failed_ ? 1 : code;
    read_output();
}

void Runner::child_output_done()
{
    read_timer_.stop();
    setup_.updates.post(output_.finish());
    leftovers_.follow(output_.watch());
    const int exit_code = *exit_code_;
    exit_code_.reset();
    child_done(exit_code);
}

void Runner::child_done(int exit_code, std::optional<Failure> failure)
{
    if (child_) {
        child_->disconnect(this);
        child_->deleteLater();
        child_ = nullptr;
    }
    handle_.reset();
    bool stop = false;
    {
        std::lock_guard lock(setup_.state->ytdlp_lock);
        stop = setup_.state->ytdlp_stop_requested;
    }
    Outcome outcome = outcome_of(exit_code, stop, std::move(failure));
    // The tree has ended: nothing writes any more. A download cut short loses the file a step
    // was writing, and what it keeps is told.
    const QString kept =
        exit_code != 0 ? kept_files_text(leftovers_.clean_up(output_.watch())) : QString();
    const auto lines = [](const QString &first, const QString &second) {
        return QStringList{first.trimmed(), second.trimmed()}.join(QLatin1Char('\n')).trimmed();
    };
    outcome.detail = lines(outcome.detail, kept);
    if (outcome.state == TaskState::Stopped)
        outcome.detail = lines(outcome.detail, STOPPED_ROW_TEXT);
    bool last_task = false;
    {
        QueueState &state = *setup_.state;
        std::lock_guard lock(state.ytdlp_lock);
        state.ytdlp_process.reset();
        state.in_hand = false;
        for (Entry &e : state.ytdlp_tasks) {
            if (e.id == child_task_id_) {
                e.state = outcome.state;
                e.detail = outcome.detail;
                e.saved_file = outcome.saved_file;
            }
        }
        last_task = !state.ytdlp_tasks.isEmpty() && state.ytdlp_tasks.last().id == child_task_id_;
    }
    QList<Update> result{status_text(outcome.status_text)};
    // After the result block: what was kept, and for a stop what the next Start does.
    const QString after = kept + (stop ? stopped_next_text(last_task) : QString());
    if (!after.isEmpty())
        result.append(status_text(after + QLatin1Char('\n')));
    result.append(debug_text(outcome.debug_text));
    result.append({Update::Kind::TaskStates, {}});
    setup_.updates.post(result);
    // The window may look for a newer yt-dlp at once.
    if (outcome.update_may_help)
        setup_.updates.post({Update::Kind::UpdateMayHelp, {}});
    if (stop) {
        finish_run();
        return;
    }
    // Queued, so that a child that failed inside start() does not nest the next task.
    QMetaObject::invokeMethod(this, &Runner::next_task, Qt::QueuedConnection);
}

Runner::Outcome Runner::outcome_of(int exit_code, bool stop, std::optional<Failure> failure) const
{
    Outcome outcome;
    if (stop) {
        outcome.state = TaskState::Stopped;
        outcome.status_text = result_status_block(exit_code, true, {}, std::nullopt);
        outcome.debug_text = result_debug_block(exit_code, std::nullopt);
        return outcome;
    }
    if (!failure)
        failure = output_.evidence().classify(exit_code);
    if (failure) {
        // An old yt-dlp is named, with how to bring this one up to date, where that helps.
        std::optional<YtdlpVersion> version = ytdlp_version_;
        if (!version)
            version = parse_age_warning(output_.evidence().age_warning_version());
        failure->next_step = final_next_step(*failure, version, setup_.today, installation_,
                                             setup_.windows, setup_.menu_updates_ytdlp);
        outcome.update_may_help = failure->update_may_help;
    }
    const QString saved =
        exit_code == 0 ? saved_file_status_text(output_.watch(), task_dest_) : QString();
    outcome.state = exit_code == 0 ? TaskState::Done : TaskState::Failed;
    outcome.detail = saved.trimmed();
    if (const QStringList files = output_.watch().saved_files(); exit_code == 0 && !files.isEmpty())
        outcome.saved_file = absolute_saved_path(files.last(), task_dest_);
    if (failure) {
        outcome.detail =
            QStringList{outcome.detail, failure_detail(*failure)}.join(QLatin1Char('\n')).trimmed();
    }
    outcome.status_text = result_status_block(exit_code, false, saved, failure);
    outcome.debug_text = result_debug_block(exit_code, failure);
    return outcome;
}

void Runner::finish_run()
{
    // Posted while the run still counts as active: a Start that sees it ended posts its
    // RunStarted behind this run's last lines, never between them.
    qsizetype added = 0;
    {
        std::lock_guard lock(setup_.state->ytdlp_lock);
        for (const Entry &e : std::as_const(setup_.state->ytdlp_tasks)) {
            if (e.id >= setup_.first_added_id && e.state == e.queued_state())
                ++added;
        }
    }
    // Tasks added during the run wait for the next Start; the line says so while they wait.
    setup_.updates.post(
        {{Update::Kind::QueueStatus, {}},
         status_text(QUEUE_FINISHED_TEXT + (added > 0 ? still_waiting_text(added) : QString()))});
    {
        std::lock_guard lock(setup_.state->ytdlp_lock);
        setup_.state->ytdlp_running = false;
        setup_.state->ytdlp_stop_requested = false;
        setup_.state->in_hand = false;
    }
    leave_thread();
}

} // namespace zelvo::run
