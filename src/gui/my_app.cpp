/*
 * Builds the main window's form and connects it to a DownloadQueue, a pool of probe threads, the
 * yt-dlp updater and the desktop services in desktop_. Adding a URL puts a PendingAdd into
 * pending_ under a rising sequence number and starts a probe on probe_pool_. Each answer comes
 * back to the GUI thread through a queued call, and answered adds join the queue strictly in the
 * order they were made. The queue's updates arrive in batches through its channel. apply_updates
 * reduces each batch to its net effect before touching the widgets. Table rows are rebuilt by
 * refresh_queue_view when the queue's membership changes and restyled in place by
 * update_task_states when only states change; each row keeps its position, task id, in-hand flag
 * and saved file in user roles on column 0.
 */
#include "gui/my_app.h"

#include "base/paths.h"
#include "base/system.h"
#include "gui/marks_font.h"
#include "gui/task_marks.h"
#include "gui/widgets.h"
#include "gui/window_fit.h"
#include "gui/ytdlp_updater.h"
#include "ytdlp/choices.h"
#include "ytdlp/missing_tool.h"
#include "ytdlp/summaries.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace zelvo {

namespace {

// How a widget sits inside its grid cell; alignment_of turns each choice into the alignment passed
// to the layout.
enum class Place { Left, Fill, FullWidth, FullHeight, Centred };

// An empty alignment lets the item fill its whole cell. AlignVCenter alone leaves the horizontal
// direction free, so the widget takes the cell's full width, and AlignHCenter alone gives it the
// full height.
Qt::Alignment alignment_of(Place place)
{
    switch (place) {
    case Place::Left:
        return Qt::AlignLeft | Qt::AlignVCenter;
    case Place::Fill:
        return {};
    case Place::FullWidth:
        return Qt::AlignVCenter;
    case Place::FullHeight:
        return Qt::AlignHCenter;
    case Place::Centred:
        return Qt::AlignCenter;
    }
    // Reached only for a value outside the enum, which then fills its cell.
    return {};
}

// Margins given as x and y, each either one number for both sides or left/right, top/bottom.
struct Pad {
    int left, right, top, bottom;
};
// pad(5, 5) gives 5 pixels on all four sides.
constexpr Pad pad(int x, int y)
{
    return {x, x, y, y};
}
// pad(5, 10, 0) gives 5 pixels left and right, 10 above and none below, as used for the row above
// the queue table.
constexpr Pad pad(int x, int top, int bottom)
{
    return {x, x, top, bottom};
}

// The widget is wrapped in a PaddedItem that carries the margins, and it spans one row and `span`
// columns. QMargins takes left, top, right, bottom, which is a different order from Pad's fields.
void place(QGridLayout *grid, QWidget *widget, int row, int column, int span, Place placement,
           Pad p)
{
    grid->addItem(new PaddedItem(widget, QMargins(p.left, p.top, p.right, p.bottom)), row, column,
                  1, span, alignment_of(placement));
}

// Plain text keeps a label from reading markup in its text. A buddy also takes the label's text as
// its accessible name, so a screen reader names the field after its label.
QLabel *make_label(const QString &text, QWidget *parent, QWidget *buddy = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (buddy) {
        label->setBuddy(buddy);
        buddy->setAccessibleName(text);
    }
    return label;
}

// Each line is flushed at once, so the message shows even if the program stops soon after.
void print_line(const QString &line)
{
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

// Data kept on column 0 of each table row. ROW_ID_ROLE holds the row's index in queue_->rows() at
// the last rebuild, stored as a string. TASK_ID_ROLE holds the task's id, IN_HAND_ROLE whether it
// is downloading, paused or post-processing, and SAVED_FILE_ROLE the saved path for a Done task
// (otherwise empty).
const int ROW_ID_ROLE = Qt::UserRole;
const int TASK_ID_ROLE = Qt::UserRole + 1;
const int IN_HAND_ROLE = Qt::UserRole + 2;
const int SAVED_FILE_ROLE = Qt::UserRole + 3;

// Used both for the first resize and as the size place_on_screen fits to the screen.
const QSize INITIAL_SIZE(1100, 800);

// A row's cell texts; each cell's tooltip holds its whole text, which a narrow column elides.
void set_row_texts(QTreeWidgetItem *row, const QStringList &texts)
{
    for (int c = 0; c < texts.size(); ++c) {
        row->setText(c, texts[c]);
        row->setToolTip(c, texts[c]);
    }
}

} // namespace

// Order matters here. The form must exist before the marks font and the pause/resume buttons are
// touched, and queue_ must exist before add_ytdlp_updater, which hands queue_.get() to the
// updater.
MyApp::MyApp(QMainWindow *root_window, const StartupValues &values, Dependencies deps)
    : QObject(root_window)
    , root(root_window)
    , values_(values)
    , desktop_(deps.desktop)
    , probe_(std::move(deps.probe))
    , locate_tools_(std::move(deps.locate_tools))
{
    Q_ASSERT(desktop_);
    root->setWindowTitle(APP_NAME);
    root->resize(INITIAL_SIZE);
    set_icon();

    // The version check inside runs to its end before the form exists.
    deps.menu.update_ytdlp = [this] {
        // The menu is made before the updater exists, so a menu choice made before
        // add_ytdlp_updater runs does nothing.
        if (ytdlp_updater_)
            ytdlp_updater_->update_from_menu();
    };
    menu = create_main_menu(root, deps.menu, *desktop_);

    build_form();
    // The status marks come from the program's own font where the system's fonts lack them.
    use_marks_font({ytdlp_status_log, ytdlp_debug_log});

    // Without a process control an unavailable one stands in, and pausing and resuming are then
    // offered disabled.
    auto control = deps.control ? std::move(deps.control) : unavailable_process_control();
    if (!control->available()) {
        pause_btn->setEnabled(false);
        resume_btn->setEnabled(false);
    }

    fit_to_screen();

    // The startup tool paths are only a beginning: start_queue sets fresh ones from tool_locations
    // before every run.
    queue_ = std::make_unique<DownloadQueue>(ToolPaths{values_.YT_DLP_PATH, values_.FFMPEG_PATH},
                                             std::move(control));
    queue_->set_windows(values_.IS_WINDOWS);
    // Queue updates reach the widgets in batches, through apply_updates.
    connect(queue_->channel(), &UpdateChannel::delivered, this, &MyApp::apply_updates);
    connect(queue_.get(), &DownloadQueue::run_finished, this, &MyApp::run_finished);
    // The dock entry stops asking for attention once the user is back.
    root->installEventFilter(this);
    add_ytdlp_updater(std::move(deps.own_ytdlp));

    connect(add_btn, &QPushButton::clicked, this, &MyApp::add_to_queue);
    connect(remove_btn, &QPushButton::clicked, this, &MyApp::remove_selected);
    connect(start_btn, &QPushButton::clicked, this, &MyApp::start_queue);
    connect(pause_btn, &QPushButton::clicked, this, &MyApp::pause_current);
    connect(resume_btn, &QPushButton::clicked, this, &MyApp::resume_current);
    connect(stop_btn, &QPushButton::clicked, this, &MyApp::stop_queue);

    // Several probes may run at once; each mostly waits on the network.
    probe_pool_.setMaxThreadCount(4);
}

// The updater gets callbacks rather than values, so each time it asks it reads the current yt-dlp
// location and whether probes are running.
void MyApp::add_ytdlp_updater(Dependencies::OwnYtdlp own)
{
    YtdlpUpdater::Setup setup;
    setup.desktop = desktop_;
    setup.parent = root;
    setup.queue = queue_.get();
    setup.app_dir = values_.APP_DIR;
    setup.windows = values_.IS_WINDOWS;
    setup.own_folder = own.folder;
    setup.settings = std::move(own.settings);
    setup.ytdlp_location = [this] { return tool_locations().ytdlp; };
    setup.probes_running = [this] { return probes_running(); };
    ytdlp_updater_ = std::make_unique<YtdlpUpdater>(std::move(setup));
    // The updater also hears of idleness from append_answered_tasks, when the last probe is
    // answered.
    connect(queue_.get(), &DownloadQueue::run_finished, ytdlp_updater_.get(), &YtdlpUpdater::idle);
    // Once the window is up, and only when the own copy is in use and its last look is old.
    if (!own.folder.isEmpty())
        QTimer::singleShot(own.first_check_delay, ytdlp_updater_.get(),
                           &YtdlpUpdater::check_after_start);
}

// The updater goes first. The cancel flag is then set, because running probes received a pointer
// to cancel_probes_. clear drops probes not yet started, and waitForDone blocks until running ones
// end, since their lambdas capture this. The busy cursor is given back so it does not outlive the
// window.
MyApp::~MyApp()
{
    ytdlp_updater_.reset();
    cancel_probes_ = true;
    probe_pool_.clear();
    probe_pool_.waitForDone();
    if (busy_cursor_)
        QApplication::restoreOverrideCursor();
    queue_.reset();
}

// On Windows the .ico is read once only to test that it loads, and the icon is then built from the
// path. Elsewhere the PNG is decoded, set on both the window and the application, and kept in
// _icon_img. Any failure prints a line and leaves the default icon.
void MyApp::set_icon()
{
    if (values_.IS_WINDOWS) {
        const QString path = values_.resource_path(QStringLiteral("icon.ico"));
        QImageReader reader(path);
        if (reader.read().isNull()) {
            print_line(QStringLiteral("Could not set Windows icon: ") + reader.errorString());
            return;
        }
        root->setWindowIcon(QIcon(path));
        return;
    }
    const QString path = values_.resource_path(QStringLiteral("icon.png"));
    if (!QFileInfo::exists(path)) {
        print_line(QStringLiteral("icon.png not found for non-Windows icon."));
        return;
    }
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        print_line(QStringLiteral("Could not set non-Windows icon: ") + reader.errorString());
        return;
    }
    const QIcon icon(QPixmap::fromImage(image));
    root->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
    _icon_img = image;
}

void MyApp::fit_to_screen()
{
    place_on_screen(root, INITIAL_SIZE);
}

// The grid has no spacing, so every gap comes from each item's Pad. Column 0 holds the labels,
// columns 1 to 4 the fields, and column 5 the table's outer scroll bar.
void MyApp::build_form()
{
    ytdlp_frame = new QWidget(root);
    ytdlp_frame->setObjectName(QStringLiteral("ytdlp_frame"));
    root->setCentralWidget(ytdlp_frame);
    auto *grid = new QGridLayout(ytdlp_frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    QWidget *f = ytdlp_frame;

    // Row 0
    url_entry = new CharsLineEdit(80, f);
    place(grid, make_label(QStringLiteral("Video URL:"), f, url_entry), 0, 0, 1, Place::Left,
          pad(5, 5));
    // The URL field spans columns 1 to 4, the same width as the bars below.
    place(grid, url_entry, 0, 1, 4, Place::Left, pad(5, 5));

    // Row 1
    cookies_entry = new CharsLineEdit(60, f);
    cookies_browse_btn = new QPushButton(QStringLiteral("Browse..."), f);
    // Both buttons read "Browse..."; the description tells a screen reader's user which is which.
    cookies_browse_btn->setAccessibleDescription(QStringLiteral("Choose the cookies file"));
    place(grid, make_label(QStringLiteral("Cookies file (optional):"), f, cookies_entry), 1, 0, 1,
          Place::Left, pad(5, 5));
    place(grid, cookies_entry, 1, 1, 1, Place::Left, pad(5, 5));
    place(grid, cookies_browse_btn, 1, 2, 1, Place::Left, pad(5, 5));
    connect(cookies_browse_btn, &QPushButton::clicked, this,
            [this] { browse_file(cookies_entry, QStringLiteral("Select cookies file")); });

    // Row 2
    dest_entry = new CharsLineEdit(60, f);
    dest_entry->setText(get_default_videos_folder());
    dest_browse_btn = new QPushButton(QStringLiteral("Browse..."), f);
    dest_browse_btn->setAccessibleDescription(QStringLiteral("Choose the destination folder"));
    place(grid, make_label(QStringLiteral("Destination folder:"), f, dest_entry), 2, 0, 1,
          Place::Left, pad(5, 5));
    place(grid, dest_entry, 2, 1, 1, Place::Left, pad(5, 5));
    place(grid, dest_browse_btn, 2, 2, 1, Place::Left, pad(5, 5));
    connect(dest_browse_btn, &QPushButton::clicked, this,
            [this] { browse_folder(dest_entry, QStringLiteral("Select destination folder")); });

    // Row 3
    format_combo = new CharsComboBox(25, f);
    format_combo->addItems(container_labels());
    format_combo->setCurrentIndex(0);
    ytdlp_res_combo = new CharsComboBox(20, f);
    ytdlp_res_combo->addItems(resolution_labels());
    ytdlp_res_combo->setCurrentIndex(0);
    place(grid, make_label(QStringLiteral("Container:"), f, format_combo), 3, 0, 1, Place::Left,
          pad(5, 5));
    place(grid, format_combo, 3, 1, 1, Place::Left, pad(5, 5));
    place(grid, make_label(QStringLiteral("Max resolution:"), f, ytdlp_res_combo), 3, 2, 1,
          Place::Left, pad(5, 5));
    place(grid, ytdlp_res_combo, 3, 3, 1, Place::Left, pad(5, 5));

    // Rows 4 and 5
    queue_tree = new QueueTable(6, f);
    // A flat list: no tree decoration or expanding, and equal row heights, which lets the view lay
    // out long queues quickly.
    queue_tree->setRootIsDecorated(false);
    queue_tree->setItemsExpandable(false);
    queue_tree->setUniformRowHeights(true);
    queue_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    queue_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    queue_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table's own scroll bar is hidden. queue_scroll in column 5 takes its place and is kept
    // in step by link_queue_scroll.
    queue_tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    queue_tree->setColumnCount(4);
    queue_tree->setHeaderLabels({QStringLiteral("URL"), QStringLiteral("Source (size/format/res)"),
                                 QStringLiteral("Target (container/res)"),
                                 QStringLiteral("Destination")});
    // The middle of a long URL goes first: its end names the video.
    queue_tree->setTextElideMode(Qt::ElideMiddle);
    // Header tooltips repeat each header's text, since a narrow column elides it.
    const int widths[] = {220, 220, 200, 220};
    for (int c = 0; c < 4; ++c) {
        queue_tree->setColumnWidth(c, widths[c]);
        queue_tree->headerItem()->setToolTip(c, queue_tree->headerItem()->text(c));
    }
    queue_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click outside every row opens no menu. The menu deletes itself once closed, so
    // right-clicking repeatedly leaves nothing behind.
    connect(queue_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QTreeWidgetItem *item = queue_tree->itemAt(at);
        if (!item)
            return;
        QMenu *menu = make_row_menu(item, queue_tree);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(queue_tree->viewport()->mapToGlobal(at));
    });
    queue_scroll = new QScrollBar(Qt::Vertical, f);
    link_queue_scroll();
    place(grid, make_label(QStringLiteral("Download Queue:"), f, queue_tree), 4, 0, 1, Place::Left,
          pad(5, 10, 0));
    // Stays empty until show_reading writes to it; the placeholder colour keeps it dim beside the
    // real labels.
    reading_label = make_label(QString(), f);
    reading_label->setObjectName(QStringLiteral("reading_label"));
    reading_label->setForegroundRole(QPalette::PlaceholderText);
    place(grid, reading_label, 4, 1, 4, Place::Left, pad(5, 10, 0));
    // The table spans columns 0 to 4 of row 5, and its scroll bar sits beside it in column 5 at
    // full height.
    place(grid, queue_tree, 5, 0, 5, Place::Fill, pad(5, 5));
    place(grid, queue_scroll, 5, 5, 1, Place::FullHeight, pad(0, 5));

    // Row 6: the button row
    btn_frame = new QWidget(f);
    btn_frame->setObjectName(QStringLiteral("btn_frame"));
    auto *buttons = new QGridLayout(btn_frame);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    // Each entry writes the button it creates into the member it points at. Start Queue gets 10
    // pixels on each side, against 3 for the others, which sets it apart.
    const struct {
        QPushButton **button;
        const char *text;
        int margin_x;
    } row[] = {
        {&add_btn, "Add to Queue", 3},      {&remove_btn, "Remove Selected", 3},
        {&start_btn, "Start Queue", 10},    {&pause_btn, "Pause Current", 3},
        {&resume_btn, "Resume Current", 3}, {&stop_btn, "Stop Queue", 3},
    };
    // The bound of 6 matches the six entries of row. With autoDefault off, no button becomes the
    // default one when it takes focus.
    for (int column = 0; column < 6; ++column) {
        *row[column].button = new QPushButton(QString::fromUtf8(row[column].text), btn_frame);
        (*row[column].button)->setAutoDefault(false);
        place(buttons, *row[column].button, 0, column, 1, Place::Centred,
              pad(row[column].margin_x, 2));
    }
    // The button row spans all six columns and keeps its natural width, aligned left.
    place(grid, btn_frame, 6, 0, 6, Place::Left, pad(5, 5, 10));

    // Rows 7 to 9
    ytdlp_progress = new PercentBar(f);
    place(grid, make_label(QStringLiteral("Current download progress:"), f, ytdlp_progress), 7, 0,
          1, Place::Left, pad(5, 0));
    place(grid, ytdlp_progress, 7, 1, 4, Place::FullWidth, pad(5, 5));
    queue_progress = new PercentBar(f);
    place(grid, make_label(QStringLiteral("Queue progress:"), f, queue_progress), 8, 0, 1,
          Place::Left, pad(5, 0));
    place(grid, queue_progress, 8, 1, 4, Place::FullWidth, pad(5, 5));
    queue_status_label = make_label(QStringLiteral("Queue: 0 / 0 completed"), f);
    place(grid, queue_status_label, 9, 0, 5, Place::Left, pad(5, 0, 5));

    // Rows 10 to 13
    ytdlp_status_log = new LogView(6, f);
    place(grid, make_label(QStringLiteral("Status Log:"), f, ytdlp_status_log), 10, 0, 1,
          Place::Left, pad(5, 0));
    place(grid, ytdlp_status_log, 11, 0, 6, Place::Fill, pad(5, 5));
    ytdlp_debug_log = new LogView(8, f);
    place(grid, make_label(QStringLiteral("Debug Log:"), f, ytdlp_debug_log), 12, 0, 1, Place::Left,
          pad(5, 0));
    place(grid, ytdlp_debug_log, 13, 0, 6, Place::Fill, pad(5, 5));

    // Extra height goes to what people read: the table and the two logs. Extra width goes to
    // columns 1 and 3, which the table, the bars and the logs span.
    for (int r : {5, 11, 13})
        grid->setRowStretch(r, 1);
    // Columns 1 and 3 each take half of any extra width.
    for (int c : {1, 3})
        grid->setColumnStretch(c, 1);

    // Tab follows the form from top to bottom, left to right.
    QWidget *const order[] = {url_entry,       cookies_entry, cookies_browse_btn, dest_entry,
                              dest_browse_btn, format_combo,  ytdlp_res_combo,    queue_tree,
                              add_btn,         remove_btn,    start_btn,          pause_btn,
                              resume_btn,      stop_btn,      ytdlp_status_log,   ytdlp_debug_log};
    // Each widget is chained to the one before it, so 16 widgets make 15 links.
    for (size_t k = 1; k < std::size(order); ++k)
        QWidget::setTabOrder(order[k - 1], order[k]);
}

// Range and steps are copied now and again on every range change, since a taller or shorter
// viewport changes the page step. The values are linked both ways. setValue emits nothing when the
// value does not change, so the two connections do not echo forever.
void MyApp::link_queue_scroll()
{
    QScrollBar *inner = queue_tree->verticalScrollBar();
    queue_scroll->setRange(inner->minimum(), inner->maximum());
    queue_scroll->setPageStep(inner->pageStep());
    queue_scroll->setSingleStep(inner->singleStep());
    connect(inner, &QScrollBar::rangeChanged, queue_scroll, [this, inner](int min, int max) {
        queue_scroll->setPageStep(inner->pageStep());
        queue_scroll->setSingleStep(inner->singleStep());
        queue_scroll->setRange(min, max);
    });
    connect(inner, &QScrollBar::valueChanged, queue_scroll, &QScrollBar::setValue);
    connect(queue_scroll, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
}

QString MyApp::format_var() const
{
    return format_combo->currentText();
}

QString MyApp::ytdlp_res_var() const
{
    return ytdlp_res_combo->currentText();
}

// Reads back the index refresh_queue_view stored. Anything that does not parse as a number gives
// nullopt.
std::optional<qsizetype> MyApp::row_position(const QTreeWidgetItem *item)
{
    bool ok = false;
    const qsizetype position = item->data(0, ROW_ID_ROLE).toString().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return position;
}

// An empty URL or destination stops the add with an error box, before anything is queued or
// probed.
void MyApp::add_to_queue()
{
    const QString url = url_entry->text().trimmed();
    if (url.isEmpty()) {
        desktop_->error_box(root, QStringLiteral("Error"),
                            QStringLiteral("URL is required to add to queue."));
        return;
    }
    const QString dest = dest_entry->text().trimmed();
    if (dest.isEmpty()) {
        desktop_->error_box(root, QStringLiteral("Error"),
                            QStringLiteral("Destination folder is required."));
        return;
    }
    // Stored absolute: yt-dlp runs inside the destination, and the probe and the download
    // must read the same cookies file whatever folder each runs in.
    const QString cwd = QDir::currentPath();
    const QString home = QDir::homePath();
    DownloadTask task;
    task.url = url;
    task.dest = absolute_user_path(dest, cwd, home);
    task.format = format_var();
    task.res = ytdlp_res_var();
    task.cookies = absolute_user_path(cookies_entry->text().trimmed(), cwd, home);

    // append_answered_tasks treats pending_.begin() as the oldest add, so the sequence number
    // fixes the order in which adds join the queue.
    const quint64 seq = next_seq_++;
    pending_.emplace(seq, PendingAdd{task, {}, false});
    show_reading();
    // The busy cursor is set once however many adds wait, and append_answered_tasks gives it back
    // only when pending_ is empty.
    if (!busy_cursor_) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        busy_cursor_ = true;
    }

    // The worker gets copies of the probe function, the yt-dlp path (read on the GUI thread at add
    // time), the URL and the cookies. Apart from those, it touches only cancel_probes_.
    probe_pool_.start(
        [this, seq, probe = probe_, ytdlp = tool_locations().ytdlp, url, cookies = task.cookies] {
            ProbeOutcome outcome;
            // A probe that has not begun when cancelling starts is skipped, and an empty outcome
            // is reported.
            if (!cancel_probes_) {
                try {
                    outcome = probe(ytdlp, url, cookies, PROBE_TIME_LIMIT, &cancel_probes_);
                } catch (...) {
                    // A failed probe only means no source info.
                    outcome = {};
                }
            }
            // The answer is handed to the GUI thread as a queued call, so probe_answered and
            // everything after it runs there.
            QMetaObject::invokeMethod(
                this, [this, seq, outcome] { probe_answered(seq, outcome); }, Qt::QueuedConnection);
        });
}

// A sequence number no longer pending is ignored. When no info came back and no failure was given
// (the probe threw or was skipped), the failure counts as FailureKind::Other.
void MyApp::probe_answered(quint64 seq, ProbeOutcome outcome)
{
    const auto it = pending_.find(seq);
    if (it == pending_.end())
        return;
    DownloadTask &task = it->second.task;
    task.src_summary = build_source_summary(outcome.info);
    task.target_summary = build_target_summary(task.format, task.res);
    task.src_info = std::move(outcome.info);
    // The row keeps its "Unknown" and gets a mark saying why, and what to do.
    if (!task.src_info) {
        const Failure failure = outcome.failure.value_or(make_failure(FailureKind::Other));
        it->second.probe_failure = probe_failure_detail(failure);
    }
    it->second.answered = true;
    append_answered_tasks();
}

// Appends stop at the first unanswered add. Example: adds 1, 2 and 3 are waiting and 2 answers
// first, so nothing is appended and the label shows "(2 waiting)". When 1 then answers, 1 and 2
// join the queue, and only 3 is left.
void MyApp::append_answered_tasks()
{
    bool appended = false;
    while (!pending_.empty() && pending_.begin()->second.answered) {
        queue_->append(std::move(pending_.begin()->second.task),
                       pending_.begin()->second.probe_failure);
        pending_.erase(pending_.begin());
        appended = true;
    }
    show_reading();
    if (pending_.empty() && busy_cursor_) {
        QApplication::restoreOverrideCursor();
        busy_cursor_ = false;
    }
    if (appended)
        refresh_queue_view();
    // After the loop, whatever remains starts with an unanswered add, so the updater is told of
    // idleness only once every probe has answered.
    if (!probes_running())
        ytdlp_updater_->idle();
}

bool MyApp::probes_running() const
{
    return std::any_of(pending_.cbegin(), pending_.cend(),
                       [](const auto &add) { return !add.second.answered; });
}

// The count includes the add being read. With one pending the label shows the bare text, with
// three it adds "(2 waiting)", and with none it is emptied.
void MyApp::show_reading()
{
    // A probe may take seconds (tens for a server that never answers): the window says that it
    // is at work, and how many adds wait behind it.
    QString text;
    if (!pending_.empty())
        text = QStringLiteral("Reading the video's details\u2026");
    if (pending_.size() > 1)
        text += QStringLiteral(" (%1 waiting)").arg(pending_.size() - 1);
    reading_label->setText(text);
}

// Only the topmost selected row is removed, even when several are selected; its queue position
// comes from ROW_ID_ROLE. A row in hand is refused with a message, and the table is left as it
// was.
void MyApp::remove_selected()
{
    const QList<QTreeWidgetItem *> selected = queue_tree->selectedItems();
    if (selected.isEmpty())
        return;
    const QTreeWidgetItem *topmost =
        *std::min_element(selected.begin(), selected.end(), [this](auto *a, auto *b) {
            return queue_tree->indexOfTopLevelItem(a) < queue_tree->indexOfTopLevelItem(b);
        });
    const std::optional<qsizetype> position = row_position(topmost);
    if (!position)
        return;
    if (queue_->remove_at(*position) == DownloadQueue::RemoveResult::InHand) {
        desktop_->info_box(root, QStringLiteral("Info"),
                           QStringLiteral("Cannot remove the item that is currently downloading."));
        return;
    }
    refresh_queue_view();
}

// The task ids shown before the rebuild tell which rows are new. doItemsLayout makes the scroll
// range fit the new rows before the old position is restored, otherwise the value could be clamped
// to a shorter range.
void MyApp::refresh_queue_view()
{
    // The rows are made anew; the view stays where the user had it, and a new row comes into
    // view where that takes nothing from the user.
    QSet<quint64> shown;
    for (int k = 0; k < queue_tree->topLevelItemCount(); ++k)
        shown.insert(queue_tree->topLevelItem(k)->data(0, TASK_ID_ROLE).toULongLong());
    const int scrolled = queue_tree->verticalScrollBar()->value();
    queue_tree->clear();
    const QList<DownloadQueue::Row> tasks = queue_->rows();
    QList<QTreeWidgetItem *> rows;
    rows.reserve(tasks.size());
    for (qsizetype k = 0; k < tasks.size(); ++k) {
        const DownloadTask &t = tasks[k].task;
        auto *item = new QTreeWidgetItem;
        set_row_texts(item, {t.url, t.src_summary, t.target_summary, t.dest});
        // The index k is the row's position in queue_->rows() now; remove_selected passes it back
        // to remove_at.
        item->setData(0, ROW_ID_ROLE, QString::number(k));
        item->setData(0, TASK_ID_ROLE, tasks[k].id);
        show_task_state(item, tasks[k]);
        rows.append(item);
    }
    queue_tree->addTopLevelItems(rows);
    queue_tree->doItemsLayout();
    queue_tree->verticalScrollBar()->setValue(scrolled);
    for (QTreeWidgetItem *item : rows) {
        if (!shown.contains(item->data(0, TASK_ID_ROLE).toULongLong()))
            show_row(item, false);
    }
    update_queue_status();
}

// Rows counted as watched lie wholly inside the viewport. They are collected only while a run is
// going and the row to show is not the one in hand. If scrolling to the item pushes any of them
// out, the scroll position is put back, so a new row never takes the user's view away.
void MyApp::show_row(QTreeWidgetItem *item, bool in_hand)
{
    QScrollBar *bar = queue_tree->verticalScrollBar();
    const int before = bar->value();
    const auto in_view = [this](const QTreeWidgetItem *row) {
        const QRect rect = queue_tree->visualItemRect(row);
        return rect.isValid() && queue_tree->viewport()->rect().contains(rect);
    };
    // What the user is looking at: the row in hand and the selected rows now in view.
    QList<const QTreeWidgetItem *> watched;
    if (!in_hand && queue_->running()) {
        for (int k = 0; k < queue_tree->topLevelItemCount(); ++k) {
            const QTreeWidgetItem *row = queue_tree->topLevelItem(k);
            if ((row->isSelected() || row->data(0, IN_HAND_ROLE).toBool()) && in_view(row))
                watched.append(row);
        }
    }
    queue_tree->scrollToItem(item, QAbstractItemView::EnsureVisible);
    for (const QTreeWidgetItem *row : watched) {
        if (!in_view(row)) {
            bar->setValue(before);
            return;
        }
    }
}

// Rows are matched to tasks by id through by_id. Its pointers point into tasks, which lives until
// the function returns.
void MyApp::update_task_states()
{
    // In place, so that the user's selection and scroll position stay.
    const QList<DownloadQueue::Row> tasks = queue_->rows();
    QHash<quint64, const DownloadQueue::Row *> by_id;
    by_id.reserve(tasks.size());
    for (const DownloadQueue::Row &row : tasks)
        by_id.insert(row.id, &row);
    QTreeWidgetItem *in_hand = nullptr;
    for (int k = 0; k < queue_tree->topLevelItemCount(); ++k) {
        QTreeWidgetItem *item = queue_tree->topLevelItem(k);
        if (const DownloadQueue::Row *row =
                by_id.value(item->data(0, TASK_ID_ROLE).toULongLong())) {
            show_task_state(item, *row);
            if (item->data(0, IN_HAND_ROLE).toBool())
                in_hand = item;
        }
    }
    // A task that starts comes into view, once: the user may scroll away from it afterwards.
    const quint64 in_hand_id = in_hand ? in_hand->data(0, TASK_ID_ROLE).toULongLong() : 0;
    if (in_hand && in_hand_id != shown_in_hand_)
        show_row(in_hand, true);
    shown_in_hand_ = in_hand_id;
}

// The tooltip lists URL, state and detail on separate lines, and trimmed drops the trailing
// newline when the detail is empty. The accessible description puts all of it on one line, so it
// reads as a single sentence.
void MyApp::show_task_state(QTreeWidgetItem *item, const DownloadQueue::Row &row)
{
    const QString label = task_state_label(row.state);
    item->setIcon(0, task_state_icon(row.state));
    item->setToolTip(
        0, QStringList{row.task.url, label, row.detail}.join(QLatin1Char('\n')).trimmed());
    QString description = label;
    if (!row.detail.isEmpty())
        description +=
            QStringLiteral(". ") + QString(row.detail).replace(QLatin1Char('\n'), QLatin1Char(' '));
    item->setData(0, Qt::AccessibleDescriptionRole, description);
    // The row in hand stands out at a glance.
    const bool in_hand = row.state == TaskState::Downloading || row.state == TaskState::Paused ||
                         row.state == TaskState::PostProcessing;
    item->setData(0, IN_HAND_ROLE, in_hand);
    // Only a Done row keeps a saved path, so make_row_menu offers Open and Show in Folder for no
    // other row.
    item->setData(0, SAVED_FILE_ROLE, row.state == TaskState::Done ? row.saved_file : QString());
    for (int c = 0; c < item->columnCount(); ++c) {
        QFont font = item->font(c);
        font.setBold(in_hand);
        item->setFont(c, font);
    }
}

// The desktop's progress follows the queue only between a run's RunStarted update and
// run_finished.
void MyApp::update_queue_status()
{
    const DownloadQueue::Status status = queue_->status();
    queue_status_label->setText(status.text());
    queue_progress->set_percent(status.percentage);
    // The task bar or dock shows the queue's bar while the window shows a run.
    if (run_on_screen_)
        desktop_->show_queue_progress(status.percentage / 100.0);
}

// The desktop progress is always cleared. The notice, the attention request and the Qt alert
// happen only when the window is not active. asking_attention_ lets eventFilter end the request
// when the user comes back.
void MyApp::run_finished()
{
    run_on_screen_ = false;
    desktop_->show_queue_progress(std::nullopt);
    if (root->isActiveWindow())
        return;
    const DownloadQueue::RunCounts counts = queue_->last_run_counts();
    desktop_->notify_queue_finished(int(counts.downloaded), int(counts.failed));
    desktop_->ask_attention(true);
    QApplication::alert(root);
    asking_attention_ = true;
}

// Reacts only to the window's activation while attention is being asked for. The event always
// passes on to the base filter.
bool MyApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == root && event->type() == QEvent::WindowActivate && asking_attention_) {
        asking_attention_ = false;
        desktop_->ask_attention(false);
    }
    return QObject::eventFilter(watched, event);
}

// The URL and path are captured as copies, because a rebuild of the table may delete the item
// before an action fires.
QMenu *MyApp::make_row_menu(const QTreeWidgetItem *item, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QString saved = item->data(0, SAVED_FILE_ROLE).toString();
    if (!saved.isEmpty()) {
        connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this,
                [this, saved] { open_saved_file(saved); });
        connect(menu->addAction(QStringLiteral("Show in Folder")), &QAction::triggered, this,
                [this, saved] { show_saved_file(saved); });
        menu->addSeparator();
    }
    const QString url = item->text(0);
    connect(menu->addAction(QStringLiteral("Copy URL")), &QAction::triggered, this,
            [this, url] { desktop_->copy_text(url); });
    return menu;
}

// A missing file or a path that is not a regular file shows the path in a copyable box and stops
// the caller.
bool MyApp::saved_file_still_there(const QString &path)
{
    if (QFileInfo(path).isFile())
        return true;
    desktop_->copyable_info_box(root, QStringLiteral("Info"),
                                QStringLiteral("The file is no longer where it was saved:\n") +
                                    path);
    return false;
}

void MyApp::open_saved_file(const QString &path)
{
    if (!saved_file_still_there(path))
        return;
    if (!desktop_->open_file(path)) {
        desktop_->copyable_info_box(
            root, QStringLiteral("Info"),
            QStringLiteral("No program on this computer opened the file. It is saved here:\n") +
                path);
    }
}

void MyApp::show_saved_file(const QString &path)
{
    if (!saved_file_still_there(path))
        return;
    desktop_->show_in_folder(path);
}

// When locate_tools_ is given it is asked every time, so a tool installed later is found;
// otherwise the startup paths stand.
ToolPaths MyApp::tool_locations() const
{
    if (locate_tools_)
        return locate_tools_();
    return ToolPaths{values_.YT_DLP_PATH, values_.FFMPEG_PATH};
}

// Each refusal shows its box and returns, and only Started goes on to flush the channel.
void MyApp::start_queue()
{
    // A tool installed since the last look is taken at once.
    const ToolPaths tools = tool_locations();
    queue_->set_locations(tools);
    queue_->set_ytdlp_menu_updates(ytdlp_updater_->menu_updates(tools.ytdlp));
    switch (queue_->start()) {
    case DownloadQueue::StartResult::YtdlpMissing:
        missing_tool_box(QStringLiteral("yt-dlp not found at:\n") + queue_->locations().ytdlp,
                         MissingTool::Ytdlp);
        return;
    case DownloadQueue::StartResult::FfmpegMissing:
        missing_tool_box(QStringLiteral("FFmpeg not found at:\n") + queue_->locations().ffmpeg,
                         MissingTool::Ffmpeg);
        return;
    case DownloadQueue::StartResult::AlreadyRunning:
        desktop_->info_box(root, QStringLiteral("Info"),
                           QStringLiteral("Queue is already running."));
        return;
    case DownloadQueue::StartResult::Empty:
        desktop_->info_box(root, QStringLiteral("Info"),
                           QStringLiteral("Queue is empty. Add at least one URL."));
        return;
    case DownloadQueue::StartResult::Started:
        break;
    }
    // The run's first update empties both logs and resets the bar. It stands in the channel
    // behind every line of an earlier run, so nothing of that run lands in the new logs.
    queue_->channel()->flush();
}

// The box's second part explains how to get the tool for this system and the program's folder,
// taking into account whether the updater can fetch yt-dlp from the menu.
void MyApp::missing_tool_box(const QString &first_paragraph, MissingTool tool)
{
    const HostSystem system = detect_host_system(values_.IS_WINDOWS, values_.IS_MAC);
    desktop_->error_box(root, QStringLiteral("Error"),
                        first_paragraph + QStringLiteral("\n\n") +
                            missing_tool_text(tool, system,
                                              QDir::toNativeSeparators(values_.APP_DIR),
                                              ytdlp_updater_->menu_fetches()));
}

void MyApp::pause_current()
{
    queue_->pause_current();
}

void MyApp::resume_current()
{
    queue_->resume_current();
}

void MyApp::stop_queue()
{
    queue_->stop_queue();
}

// An empty answer means the dialog was cancelled, and the field keeps its text.
void MyApp::browse_file(QLineEdit *entry_widget, const QString &title, const FileFilters &filetypes)
{
    const QString path = desktop_->pick_file(root, title, filetypes);
    if (!path.isEmpty())
        entry_widget->setText(path);
}

void MyApp::browse_folder(QLineEdit *entry_widget, const QString &title)
{
    const QString path = desktop_->pick_folder(root, title);
    if (!path.isEmpty())
        entry_widget->setText(path);
}

// A RunStarted update discards text gathered earlier in the same batch, since the logs are cleared
// anyway. Example: the batch StatusText "a", RunStarted, StatusText "b" clears both logs, and the
// status log then gets only "b". For the bar and busy flag, the last update in the batch wins.
void MyApp::apply_updates(const QList<Update> &batch)
{
    // Only the net effect of a batch reaches the widgets: one insertion per log, the last bar
    // value, one queue-status refresh.
    QString status_text;
    QString debug_text;
    std::optional<double> bar;
    std::optional<bool> busy; // set when the batch turns the bar busy or back
    bool queue_status = false;
    bool task_states = false;
    bool clear_logs = false;
    bool update_may_help = false; // since the batch's Start, if it holds one
    for (const Update &u : batch) {
        switch (u.kind) {
        case Update::Kind::RunStarted:
            run_on_screen_ = true;
            clear_logs = true;
            update_may_help = false;
            status_text.clear();
            debug_text.clear();
            bar = 0;
            busy = false;
            break;
        case Update::Kind::ProgressReset:
            bar = 0;
            busy = false;
            break;
        case Update::Kind::Bar:
            bar = u.value;
            busy = false;
            break;
        case Update::Kind::BarBusy:
            busy = true;
            break;
        case Update::Kind::TaskStates:
            task_states = true;
            break;
        case Update::Kind::QueueStatus:
            queue_status = true;
            break;
        case Update::Kind::StatusText:
            status_text += u.text;
            break;
        case Update::Kind::DebugText:
            debug_text += u.text;
            break;
        case Update::Kind::UpdateMayHelp:
            update_may_help = true;
            break;
        }
    }
    if (clear_logs) {
        ytdlp_status_log->clear();
        ytdlp_debug_log->clear();
    }
    // Always called, even with empty text; a batch without text passes an empty string.
    ytdlp_status_log->append_text(status_text);
    ytdlp_debug_log->append_text(debug_text);
    // The bar value goes in before the busy flag, so a batch that ends busy leaves the bar busy.
    if (bar)
        ytdlp_progress->set_percent(*bar);
    if (busy)
        ytdlp_progress->set_busy(*busy);
    // The queue status is refreshed before the row states, each at most once per batch.
    if (queue_status)
        update_queue_status();
    if (task_states)
        update_task_states();
    // After the logs: a line the updater writes follows the result it answers.
    if (clear_logs)
        ytdlp_updater_->run_started();
    // Raised only when the failure came after the batch's last RunStarted, since RunStarted resets
    // the flag.
    if (update_may_help)
        ytdlp_updater_->download_failed_update_may_help();
}

} // namespace zelvo
