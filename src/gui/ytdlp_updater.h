#pragma once

// GUI thread: Menu → Update yt-dlp and the look for a newer yt-dlp in the background. The update
// itself runs on a thread of its own (queue/ytdlp_update.h); its progress and its end come back
// here, and the boxes and log lines it leads to are made here.

#include "menu/desktop.h"
#include "queue/task_state.h"
#include "queue/updates.h"
#include "queue/ytdlp_update.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace zelvo {

class DownloadQueue;

// What Menu → Update yt-dlp does with the yt-dlp in use.
enum class YtdlpUpdatePlan {
    OwnCopy,        // installs or refreshes the program's own copy, which is in use or then is
    ReplaceBeside,  // replaces the file beside the program, which the user may change
    BesideReadOnly, // nothing: the file beside the program cannot be changed, and it wins
    BesideLink,     // nothing: a link beside the program is the user's own arrangement
};

// The plan for yt-dlp at `ytdlp_location` (as the tool lookup gave it). Looks at the file beside
// the program: whether it is there, a link, and whether it and its folder may be written.
YtdlpUpdatePlan plan_ytdlp_update(const QString &ytdlp_location, const QString &app_dir,
                                  bool windows);

// The status log's "What to do:" line once a new yt-dlp is ready after failed downloads, true to
// what the next Start does with tasks in `states` and the queue's `current_index`; empty when
// no failed download is left to try again.
QString ytdlp_retry_advice(const QList<TaskState> &states, qsizetype current_index);

// The title of every box the entry ends in.
inline const QString UPDATE_YTDLP_TITLE = QStringLiteral("Update yt-dlp");

// At most one update at a time: a second request while one runs joins it.
class YtdlpUpdater : public QObject {
    Q_OBJECT
public:
    struct Setup {
        Desktop *desktop = nullptr; // must outlive this
        QWidget *parent = nullptr;  // of the boxes and the progress dialog
        DownloadQueue *queue = nullptr;
        QString app_dir;
        bool windows = false;
        // The own copy's folder; empty: the program keeps no copy of its own.
        QString own_folder;
        // Where a release comes from and which key signs it; called on the update's own thread
        // (it may ask python3 for its version).
        std::function<YtdlpUpdateSettings()> settings;
        // The yt-dlp the next probe or Start would run.
        std::function<QString()> ytdlp_location;
        // Whether a probe of Add to Queue is running.
        std::function<bool()> probes_running;
    };

    explicit YtdlpUpdater(Setup setup, QObject *parent = nullptr);
    // Cancels an update under way and waits for it a moment; one that does not end in time is
    // left to finish on its own, its result dropped.
    ~YtdlpUpdater() override;

    // Menu → Update yt-dlp.
    void update_from_menu();
    // The look after each start: once the own copy is in use, at most every few hours.
    void check_after_start();
    // A download failed for a reason a newer yt-dlp usually cures.
    void download_failed_update_may_help();
    // A run of the queue began: the failures before it are its past.
    void run_started();
    // Nothing may run a yt-dlp of the program's any more (the run ended, the last probe
    // answered): what waited for that is done now.
    void idle();

    // Whether Menu → Update yt-dlp can update yt-dlp at `location`, so that advice may name it.
    bool menu_updates(const QString &location) const;
    // Whether it can fetch a yt-dlp where none is found.
    bool menu_fetches() const;

    bool updating() const { return job_ != nullptr; }
    QProgressDialog *progress_dialog() const { return dialog_; }

    // How long after one look a download's failure may lead to another.
    static constexpr std::chrono::minutes AFTER_FAILURE_INTERVAL{10};

private:
    struct Job;
    struct Link;

    // What the update's thread has posted, in order.
    Q_INVOKABLE void take_posts();

    void start(bool user_waiting, const QString &replace_file);
    void show_dialog();
    void show_progress(YtdlpUpdateStep step, qint64 received, qint64 total);
    void finished(YtdlpUpdateResult result, const YtdlpUpdateSettings &settings);
    void thread_ended(QThread *thread);
    bool busy() const;
    // The own copy is the yt-dlp in use, so that a look in the background may change it.
    bool own_copy_in_use() const;
    void installed(const YtdlpUpdateResult &result);
    // "yt-dlp {version} is now ready; …", for the status log and the end box.
    QString ready_text(const QString &version) const;
    void end_box(const YtdlpUpdateResult &result);
    void refuse(const QString &reason, const QString &next_step);
    // The file beside the program cannot be changed by this user.
    void refuse_read_only(const QString &location);
    void post(QList<Update> updates);
    QString retry_advice() const;

    Setup setup_;
    std::unique_ptr<Job> job_;
    QPointer<QProgressDialog> dialog_;
    // Chosen again while a cancelled update was still ending: a new one follows it.
    bool again_ = false;
    // Since the last Start, a download failed for a reason an update usually cures.
    bool curable_failure_ = false;
    // Waiting until nothing runs a yt-dlp: older own copies to remove, the advice after a
    // failure to write.
    bool cleanup_due_ = false;
    bool advice_due_ = false;
};

} // namespace zelvo
