#include "gui/ytdlp_updater.h"

#include "base/paths.h"
#include "base/tool_lookup.h"
#include "base/ytdlp_own_copy.h"
#include "queue/download_queue.h"
#include "ytdlp/release_files.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <utility>
#include <vector>

namespace zelvo {

namespace {

// How long closing the window waits for an update under way to end.
constexpr int CLOSE_WAIT_MS = 1500;
// How often the download's progress reaches the dialog at most.
constexpr qint64 PROGRESS_INTERVAL_MS = 100;

// yt-dlp offers a file that runs here; the zip application's Python is not asked for here:
// the update says so, should it be missing.
bool release_offered()
{
    return !choose_release_file({QSysInfo::kernelType(), QSysInfo::currentCpuArchitecture(), true})
                .name.isEmpty();
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

QString quoted_if_spaced(const QString &path)
{
    return path.contains(QLatin1Char(' ')) ? QLatin1Char('"') + path + QLatin1Char('"') : path;
}

} // namespace

YtdlpUpdatePlan plan_ytdlp_update(const QString &ytdlp_location, const QString &app_dir,
                                  bool windows)
{
    const QString beside = join_path(
        app_dir, windows ? QStringLiteral("yt-dlp.exe") : QStringLiteral("yt-dlp"), windows);
    if (ytdlp_location != beside)
        return YtdlpUpdatePlan::OwnCopy;
    const QFileInfo file(beside);
    if (file.isSymLink())
        return YtdlpUpdatePlan::BesideLink;
    // On Windows the lookup names the file beside the program even when it is not there; the
    // own copy then takes its place.
    if (!file.exists())
        return YtdlpUpdatePlan::OwnCopy;
    // Replacing it means a new file in its folder and a rename over it.
    if (!file.isFile() || !file.isWritable() || !QFileInfo(file.absolutePath()).isWritable())
        return YtdlpUpdatePlan::BesideReadOnly;
    return YtdlpUpdatePlan::ReplaceBeside;
}

// The way back from the update's thread: calls in a locked inbox, taken on the GUI thread in
// the order they were posted. It may outlive the updater: the thread then posts into nothing.
struct YtdlpUpdater::Link {
    using Call = std::function<void(YtdlpUpdater &)>;

    std::atomic_bool cancel{false};
    std::mutex mutex;
    YtdlpUpdater *receiver = nullptr; // under mutex
    std::vector<Call> inbox;          // under mutex
    bool wake_pending = false;        // under mutex

    void post(Call call)
    {
        std::lock_guard lock(mutex);
        if (!receiver)
            return;
        inbox.push_back(std::move(call));
        // Called by name, so that the event carries nothing of ours; the receiver cannot go
        // away while the lock is held, and once it has, Qt drops the call.
        if (!std::exchange(wake_pending, true))
            QMetaObject::invokeMethod(receiver, "take_posts", Qt::QueuedConnection);
    }

    std::vector<Call> take()
    {
        std::lock_guard lock(mutex);
        wake_pending = false;
        return std::exchange(inbox, {});
    }
};

struct YtdlpUpdater::Job {
    QThread *thread = nullptr;
    std::shared_ptr<Link> link;
    bool user_waiting = false; // the menu entry was chosen: the end is shown in a box
    bool done = false;         // its result has been handled
};

YtdlpUpdater::YtdlpUpdater(Setup setup, QObject *parent)
    : QObject(parent)
    , setup_(std::move(setup))
{
    Q_ASSERT(setup_.desktop && setup_.queue);
}

YtdlpUpdater::~YtdlpUpdater()
{
    if (!job_)
        return;
    {
        std::lock_guard lock(job_->link->mutex);
        job_->link->receiver = nullptr;
    }
    job_->link->cancel = true;
    QThread *thread = job_->thread;
    thread->disconnect(this);
    if (thread->wait(QDeadlineTimer(CLOSE_WAIT_MS))) {
        delete thread;
        return;
    }
    // Left to end on its own rather than deleted under its feet.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
}

void YtdlpUpdater::take_posts()
{
    // Only the update under way posts: an earlier one's thread has ended, its last call taken.
    if (!job_)
        return;
    const std::shared_ptr<Link> link = job_->link;
    for (const Link::Call &call : link->take())
        call(*this);
}

bool YtdlpUpdater::busy() const
{
    return setup_.queue->running() || (setup_.probes_running && setup_.probes_running());
}

bool YtdlpUpdater::own_copy_in_use() const
{
    if (setup_.own_folder.isEmpty() || !setup_.ytdlp_location)
        return false;
    const std::optional<OwnYtdlp> own = find_own_ytdlp(setup_.own_folder);
    return own && own->path == setup_.ytdlp_location();
}

bool YtdlpUpdater::menu_updates(const QString &location) const
{
    switch (plan_ytdlp_update(location, setup_.app_dir, setup_.windows)) {
    case YtdlpUpdatePlan::OwnCopy:
        return menu_fetches();
    case YtdlpUpdatePlan::ReplaceBeside:
        return release_offered();
    case YtdlpUpdatePlan::BesideReadOnly:
    case YtdlpUpdatePlan::BesideLink:
        break;
    }
    return false;
}

bool YtdlpUpdater::menu_fetches() const
{
    return !setup_.own_folder.isEmpty() && release_offered();
}

void YtdlpUpdater::post(QList<Update> updates)
{
    setup_.queue->channel()->post(std::move(updates));
}

void YtdlpUpdater::update_from_menu()
{
    if (job_) {
        // One update at a time: this request joins the one under way, or follows one that is
        // ending (cancelled, or its result shown already).
        if (job_->link->cancel || job_->done) {
            again_ = true;
            return;
        }
        job_->user_waiting = true;
        show_dialog();
        return;
    }
    const QString location = setup_.ytdlp_location ? setup_.ytdlp_location() : QString();
    const QString shown = QDir::toNativeSeparators(location);
    switch (plan_ytdlp_update(location, setup_.app_dir, setup_.windows)) {
    case YtdlpUpdatePlan::OwnCopy:
        start(true, {});
        return;
    case YtdlpUpdatePlan::ReplaceBeside:
        // A yt-dlp that runs from this very file would break when it changes under it.
        if (busy()) {
            setup_.desktop->info_box(
                setup_.parent, UPDATE_YTDLP_TITLE,
                QStringLiteral("yt-dlp is busy: a download or Add to Queue is using it, and the "
                               "yt-dlp beside the program can only be replaced while nothing "
                               "uses it.\n\nTry again when the queue has finished."));
            return;
        }
        start(true, location);
        return;
    case YtdlpUpdatePlan::BesideReadOnly:
        refuse_read_only(location);
        return;
    case YtdlpUpdatePlan::BesideLink:
        refuse(QStringLiteral("The yt-dlp in use is a link beside this program (%1 \u2192 %2), "
                              "which the program does not change.")
                   .arg(shown, QDir::toNativeSeparators(QFileInfo(location).symLinkTarget())),
               QStringLiteral("Remove that link, then choose Menu \u2192 Update yt-dlp again."));
        return;
    }
}

void YtdlpUpdater::refuse_read_only(const QString &location)
{
    refuse(QStringLiteral("The yt-dlp in use is the file beside this program (%1), which you may "
                          "not change, so the program cannot update it. A copy of its own would "
                          "not be used while that file is there.")
               .arg(QDir::toNativeSeparators(location)),
           setup_.windows ? QStringLiteral("Ask someone with administrator rights to replace it "
                                           "with the newest yt-dlp.exe from "
                                           "github.com/yt-dlp/yt-dlp/releases.")
                          : QStringLiteral("Update it as an administrator, with this command in "
                                           "a terminal: sudo %1 -U")
                                .arg(quoted_if_spaced(location)));
}

void YtdlpUpdater::refuse(const QString &reason, const QString &next_step)
{
    setup_.desktop->error_box(setup_.parent, UPDATE_YTDLP_TITLE,
                              reason +
                                  QStringLiteral("\n\nThe yt-dlp in use has not "
                                                 "changed.\n\nWhat to do: ") +
                                  next_step);
}

void YtdlpUpdater::check_after_start()
{
    // What an earlier start had to keep while a download ran is no longer needed.
    if (!job_ && !busy() && !setup_.own_folder.isEmpty())
        remove_older_own_copies(setup_.own_folder);
    if (job_ || !own_copy_in_use())
        return;
    if (!is_check_due(last_check_time(setup_.own_folder), QDateTime::currentDateTime(),
                      YTDLP_CHECK_INTERVAL))
        return;
    start(false, {});
}

void YtdlpUpdater::download_failed_update_may_help()
{
    curable_failure_ = true;
    if (job_ || !own_copy_in_use())
        return;
    if (!is_check_due(last_check_time(setup_.own_folder), QDateTime::currentDateTime(),
                      AFTER_FAILURE_INTERVAL))
        return;
    start(false, {});
}

void YtdlpUpdater::run_started()
{
    curable_failure_ = false;
    advice_due_ = false;
}

void YtdlpUpdater::idle()
{
    if (busy())
        return;
    if (cleanup_due_ && !job_) {
        cleanup_due_ = false;
        remove_older_own_copies(setup_.own_folder);
    }
    if (advice_due_) {
        advice_due_ = false;
        const QString advice = retry_advice();
        if (!advice.isEmpty())
            post({{Update::Kind::StatusText, advice}});
    }
}

QString ytdlp_retry_advice(const QList<TaskState> &states, qsizetype current_index)
{
    // What the next Start does: the run's range is fixed at Start, and a processed task (a
    // failed one among them) is taken again only when the queue starts from the top, which it
    // does when the last run's index is on the last task.
    if (!states.contains(TaskState::Failed))
        return {};
    if (current_index >= states.size() - 1)
        return QStringLiteral("What to do: The new yt-dlp is ready. Press Start Queue: the "
                              "queue runs again from the top, and the failed downloads with "
                              "it.\n");
    return QStringLiteral("What to do: The new yt-dlp is ready. Press Start Queue to finish the "
                          "rest of the queue, then press it once more: the queue then runs "
                          "again from the top, and the failed downloads with it.\n");
}

QString YtdlpUpdater::retry_advice() const
{
    QList<TaskState> states;
    for (const DownloadQueue::Row &row : setup_.queue->rows())
        states.append(row.state);
    return ytdlp_retry_advice(states, setup_.queue->current_index());
}

void YtdlpUpdater::start(bool user_waiting, const QString &replace_file)
{
    job_ = std::make_unique<Job>();
    job_->user_waiting = user_waiting;
    job_->link = std::make_shared<Link>();
    job_->link->receiver = this;
    const std::shared_ptr<Link> link = job_->link;
    job_->thread = QThread::create(
        [link, make_settings = setup_.settings, own_folder = setup_.own_folder, replace_file] {
            YtdlpUpdateSettings settings;
            if (make_settings) {
                settings = make_settings();
            } else {
                settings = default_ytdlp_update_settings(gather_release_system());
                settings.folder = own_folder;
            }
            // A download or a probe may run an older copy until it ends; the window removes
            // them once nothing does.
            settings.remove_older_copies = false;
            settings.replace_file = replace_file;
            QElapsedTimer since_shown;
            std::optional<YtdlpUpdateStep> shown_step;
            const auto progress = [&](YtdlpUpdateStep step, qint64 received, qint64 total) {
                if (shown_step == step && since_shown.isValid() &&
                    since_shown.elapsed() < PROGRESS_INTERVAL_MS)
                    return;
                shown_step = step;
                since_shown.start();
                link->post([step, received, total](YtdlpUpdater &updater) {
                    updater.show_progress(step, received, total);
                });
            };
            const YtdlpUpdateResult result = update_ytdlp(settings, &link->cancel, progress);
            link->post(
                [result, settings](YtdlpUpdater &updater) { updater.finished(result, settings); });
        });
    job_->thread->setObjectName(QStringLiteral("zelvo-ytdlp-update"));
    QThread *thread = job_->thread;
    connect(thread, &QThread::finished, this, [this, thread] { thread_ended(thread); });
    thread->start();
    if (user_waiting)
        show_dialog();
}

void YtdlpUpdater::show_dialog()
{
    if (!dialog_) {
        dialog_ = new QProgressDialog(setup_.parent);
        dialog_->setObjectName(QStringLiteral("ytdlp_update_progress"));
        dialog_->setWindowTitle(UPDATE_YTDLP_TITLE);
        dialog_->setLabelText(QStringLiteral("Looking for the newest yt-dlp\u2026"));
        dialog_->setCancelButtonText(QStringLiteral("Cancel"));
        dialog_->setRange(0, 0);
        // The window stays usable meanwhile: a download can be paused or stopped.
        dialog_->setWindowModality(Qt::NonModal);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        connect(dialog_, &QProgressDialog::canceled, this, [this] {
            if (job_)
                job_->link->cancel = true;
        });
    }
    dialog_->show();
    dialog_->raise();
}

void YtdlpUpdater::show_progress(YtdlpUpdateStep step, qint64 received, qint64 total)
{
    if (!dialog_ || !job_ || job_->link->cancel)
        return;
    switch (step) {
    case YtdlpUpdateStep::FetchingList:
        dialog_->setLabelText(QStringLiteral("Looking for the newest yt-dlp\u2026"));
        dialog_->setRange(0, 0);
        break;
    case YtdlpUpdateStep::Downloading:
        if (total > 0) {
            // In KiB, so that the bar's int holds any size.
            dialog_->setRange(0, int(std::min<qint64>(total / 1024, INT_MAX)));
            dialog_->setValue(int(std::min<qint64>(received / 1024, INT_MAX)));
            dialog_->setLabelText(QStringLiteral("Downloading yt-dlp\u2026 %1 of %2 MB")
                                      .arg(megabytes(received), megabytes(total)));
        } else {
            dialog_->setRange(0, 0);
            dialog_->setLabelText(
                QStringLiteral("Downloading yt-dlp\u2026 %1 MB").arg(megabytes(received)));
        }
        break;
    case YtdlpUpdateStep::Testing:
        dialog_->setLabelText(QStringLiteral("Checking the new yt-dlp\u2026"));
        dialog_->setRange(0, 0);
        break;
    }
}

void YtdlpUpdater::finished(YtdlpUpdateResult result, const YtdlpUpdateSettings &settings)
{
    if (!job_ || job_->done)
        return;
    job_->done = true;
    const bool user_waiting = job_->user_waiting;
    if (dialog_) {
        dialog_->hide();
        dialog_->deleteLater();
        dialog_ = nullptr;
    }
    if (result.outcome == YtdlpUpdateOutcome::Staged) {
        // Only now, on this thread, is it sure that no download or probe starts meanwhile.
        if (busy()) {
            discard_staged_ytdlp(result);
            if (user_waiting)
                setup_.desktop->info_box(
                    setup_.parent, UPDATE_YTDLP_TITLE,
                    QStringLiteral("yt-dlp is busy: a download or Add to Queue started using it "
                                   "while the new one was being fetched, so it was not "
                                   "replaced.\n\nTry again when the queue has finished."));
            return;
        }
        result = install_staged_ytdlp(result, settings);
    }
    // A folder that looked writable but was not (on Windows, one that only its permissions
    // protect): what the file beside the program needs is someone who may change it.
    if (user_waiting && !settings.replace_file.isEmpty() &&
        result.failure == YtdlpUpdateFailure::FolderNotWritable) {
        refuse_read_only(settings.replace_file);
        return;
    }
    const QString debug_detail =
        result.detail.isEmpty() ? QString() : QStringLiteral(" (") + result.detail + u')';
    switch (result.outcome) {
    case YtdlpUpdateOutcome::Installed:
        installed(result);
        break;
    case YtdlpUpdateOutcome::UpToDate:
        if (!user_waiting)
            post({{Update::Kind::DebugText,
                   QStringLiteral("[INFO] Looked for a newer yt-dlp: %1 is the newest.\n")
                       .arg(result.version)}});
        break;
    case YtdlpUpdateOutcome::Failed:
        // Quiet in the status log: nothing changed, and the user did not ask.
        if (!user_waiting)
            post({{Update::Kind::DebugText,
                   QStringLiteral("[INFO] Looking for a newer yt-dlp failed: ") + result.reason +
                       debug_detail + u'\n'}});
        break;
    case YtdlpUpdateOutcome::Cancelled:
    case YtdlpUpdateOutcome::Staged:
        break;
    }
    if (user_waiting)
        end_box(result);
}

void YtdlpUpdater::installed(const YtdlpUpdateResult &result)
{
    post({{Update::Kind::StatusText, ready_text(result.version) + u'\n'},
          {Update::Kind::DebugText,
           QStringLiteral("[INFO] yt-dlp %1 installed: %2\n").arg(result.version, result.path)}});
    if (result.kept.isEmpty())
        cleanup_due_ = true;
    if (curable_failure_)
        advice_due_ = true;
    idle();
}

QString YtdlpUpdater::ready_text(const QString &version) const
{
    // The rest of a run goes on with the yt-dlp it started with.
    return QStringLiteral("yt-dlp %1 is now ready; %2")
        .arg(version, setup_.queue->running()
                          ? QStringLiteral("downloads use it from the next Start Queue.")
                          : QStringLiteral("the next download uses it."));
}

void YtdlpUpdater::end_box(const YtdlpUpdateResult &result)
{
    switch (result.outcome) {
    case YtdlpUpdateOutcome::Installed: {
        QString text = ready_text(result.version);
        if (!result.kept.isEmpty())
            text += QStringLiteral("\n\nThe yt-dlp it replaced is kept as %1.")
                        .arg(QDir::toNativeSeparators(result.kept));
        setup_.desktop->info_box(setup_.parent, UPDATE_YTDLP_TITLE, text);
        return;
    }
    case YtdlpUpdateOutcome::UpToDate:
        setup_.desktop->info_box(
            setup_.parent, UPDATE_YTDLP_TITLE,
            result.version.isEmpty()
                ? QStringLiteral("yt-dlp is already up to date.")
                : QStringLiteral("yt-dlp is already up to date (version %1).").arg(result.version));
        return;
    case YtdlpUpdateOutcome::Failed: {
        const QString location = setup_.ytdlp_location ? setup_.ytdlp_location() : QString();
        const QString unchanged = resolve_tool(location)
                                      ? QStringLiteral("The yt-dlp in use has not changed.")
                                      : QStringLiteral("Nothing was installed.");
        setup_.desktop->error_box(setup_.parent, UPDATE_YTDLP_TITLE,
                                  result.reason + QStringLiteral("\n\n") + unchanged +
                                      QStringLiteral("\n\nWhat to do: ") + result.next_step);
        return;
    }
    case YtdlpUpdateOutcome::Cancelled:
    case YtdlpUpdateOutcome::Staged:
        return;
    }
}

void YtdlpUpdater::thread_ended(QThread *thread)
{
    if (!job_ || job_->thread != thread)
        return;
    thread->wait();
    delete thread;
    job_.reset();
    idle();
    if (std::exchange(again_, false))
        update_from_menu();
}

} // namespace zelvo
