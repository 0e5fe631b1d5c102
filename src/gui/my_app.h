#pragma once

#include "base/startup_values.h"
#include "menu/desktop.h"
#include "menu/main_menu.h"
#include "queue/download_queue.h"
#include "queue/probe.h"
#include "queue/ytdlp_update.h"
#include "ytdlp/missing_tool.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollBar;
class QTreeWidgetItem;
class QWidget;

namespace zelvo {

class CharsComboBox;
class CharsLineEdit;
class LogView;
class PercentBar;
class QueueTable;
class YtdlpUpdater;

// The probe as Add to Queue calls it, off the GUI thread.
using ProbeFunction = std::function<ProbeOutcome(
    const QString &ytdlp_location, const QString &url, const QString &cookies_path,
    std::chrono::milliseconds limit, const std::atomic_bool *cancel)>;

using FileFilters = QList<QPair<QString, QString>>;

// The application object: builds the whole window on the main window it is given, owns the
// widgets and the download queue, and is owned by that window.
class MyApp : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Desktop *desktop = nullptr; // must outlive MyApp
        // The process-control facility, its availability found out once at start; none: not
        // available.
        std::shared_ptr<ProcessControl> control;
        MenuSettings menu;
        ProbeFunction probe = &probe_source;
        // Where the tools are, looked up anew before each probe and each run; empty: the
        // locations of the start-up values.
        std::function<ToolPaths()> locate_tools;
        // The program's own copy of yt-dlp (Menu → Update yt-dlp, the look in the background).
        struct OwnYtdlp {
            // Its folder, as the tool lookup reads it; empty: the program keeps no copy.
            QString folder;
            // Where a release comes from and which key signs it, called on the update's own
            // thread; empty: the built-in release folder and key, for this computer.
            std::function<YtdlpUpdateSettings()> settings;
            // How long after the window is built the look in the background waits, so that
            // the start has the computer to itself.
            std::chrono::milliseconds first_check_delay{3000};
        } own_ytdlp;
    };

    MyApp(QMainWindow *root, const StartupValues &values, Dependencies deps);
    // Ends pending probes and a running download at once; never waits for a child to finish.
    ~MyApp() override;

    // --- queue model ---
    void add_to_queue();
    void remove_selected();
    void refresh_queue_view();
    void update_queue_status();

    // --- runner and control ---
    void start_queue();
    void pause_current();
    void resume_current();
    void stop_queue();

    // --- pickers ---
    void browse_file(QLineEdit *entry_widget, const QString &title = QStringLiteral("Select file"),
                     const FileFilters &filetypes = {
                         {QStringLiteral("All files"), QStringLiteral("*.*")}});
    void browse_folder(QLineEdit *entry_widget,
                       const QString &title = QStringLiteral("Select folder"));

    QString format_var() const;
    QString ytdlp_res_var() const;
    DownloadQueue *queue() const { return queue_.get(); }
    // Adds whose probe has not been appended yet.
    qsizetype pending_probes() const { return static_cast<qsizetype>(pending_.size()); }
    YtdlpUpdater *ytdlp_updater() const { return ytdlp_updater_.get(); }
    // The position a table row stands for.
    static std::optional<qsizetype> row_position(const QTreeWidgetItem *item);
    // The row's context menu: for a finished download its file, for every row its URL. Owned by
    // the caller.
    QMenu *make_row_menu(const QTreeWidgetItem *item, QWidget *parent = nullptr);

    QMainWindow *root = nullptr;
    QMenuBar *menu = nullptr;
    QImage _icon_img; // null unless icon.png became the icon

    QWidget *ytdlp_frame = nullptr;
    CharsLineEdit *url_entry = nullptr;
    CharsLineEdit *cookies_entry = nullptr;
    QPushButton *cookies_browse_btn = nullptr;
    CharsLineEdit *dest_entry = nullptr;
    QPushButton *dest_browse_btn = nullptr;
    CharsComboBox *format_combo = nullptr;
    CharsComboBox *ytdlp_res_combo = nullptr;
    QueueTable *queue_tree = nullptr;
    // Beside "Download Queue:" while Add to Queue is reading a video's details; empty otherwise.
    QLabel *reading_label = nullptr;
    QScrollBar *queue_scroll = nullptr;
    QWidget *btn_frame = nullptr;
    QPushButton *add_btn = nullptr;
    QPushButton *remove_btn = nullptr;
    QPushButton *start_btn = nullptr;
    QPushButton *pause_btn = nullptr;
    QPushButton *resume_btn = nullptr;
    QPushButton *stop_btn = nullptr;
    PercentBar *ytdlp_progress = nullptr;
    PercentBar *queue_progress = nullptr;
    QLabel *queue_status_label = nullptr;
    LogView *ytdlp_status_log = nullptr;
    LogView *ytdlp_debug_log = nullptr;

private:
    void set_icon();
    void add_ytdlp_updater(Dependencies::OwnYtdlp own);
    // Start's box for a missing tool: its first paragraph, then where the program looked and
    // how to get the tool on this system.
    void missing_tool_box(const QString &first_paragraph, MissingTool tool);
    void build_form();
    // Opens at the initial size where it fits the screen, else at the largest size that does.
    void fit_to_screen();
    void link_queue_scroll();
    void apply_updates(const QList<Update> &batch);
    // Every row's mark, tooltip and emphasis from where its task stands.
    void update_task_states();
    void show_task_state(QTreeWidgetItem *item, const DownloadQueue::Row &row);
    void probe_answered(quint64 seq, ProbeOutcome outcome);
    void append_answered_tasks();
    void show_reading();
    // Whether the finished row's file is still there; a box says so when it is not.
    bool saved_file_still_there(const QString &path);
    void open_saved_file(const QString &path);
    void show_saved_file(const QString &path);
    // The end of a run, told outside the window when the user looks elsewhere.
    void run_finished();
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Brings a row into view: always for the row in hand; for a new row only while no run goes
    // on or when the row in hand and the user's selection stay in view.
    void show_row(QTreeWidgetItem *item, bool in_hand);

    struct PendingAdd {
        DownloadTask task;
        QString probe_failure; // why the probe learned nothing, for the row
        bool answered = false;
    };

    // The tool locations as of now.
    ToolPaths tool_locations() const;
    // Adds whose probe still runs a yt-dlp.
    bool probes_running() const;

    StartupValues values_;
    Desktop *desktop_;
    ProbeFunction probe_;
    std::function<ToolPaths()> locate_tools_;
    std::unique_ptr<DownloadQueue> queue_;
    std::unique_ptr<YtdlpUpdater> ytdlp_updater_;

    // Adds in the order they were pressed; a task is appended only when every earlier one is.
    std::map<quint64, PendingAdd> pending_;
    quint64 next_seq_ = 0;
    bool busy_cursor_ = false;
    bool asking_attention_ = false;
    // From the run's first update to the end of its last one.
    bool run_on_screen_ = false;
    quint64 shown_in_hand_ = 0; // the task in hand whose row was last brought into view
    std::atomic_bool cancel_probes_{false};
    QThreadPool probe_pool_;
};

} // namespace zelvo
