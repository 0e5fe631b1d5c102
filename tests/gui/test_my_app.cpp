/*
 * Drives the program's main window end to end through its widgets, with a RecordingDesktop taking
 * the place of message boxes, pickers, notifications and the task bar, a FakeProbe answering
 * source probes, and a shell script acting as yt-dlp. initTestCase writes the script, an empty
 * ffmpeg file and an icon into one temporary folder that every test function shares. init gives
 * each test a fresh desktop record and probe, and cleanup destroys the window. Each test builds
 * its window through make_app, acts on buttons, entries or the queue's update channel, then waits
 * with QTRY macros for the asynchronous probe or run to settle before comparing logs, rows and
 * recorded desktop calls. Destinations are subfolders of the shared folder, so tests that need an
 * empty one remove it first.
 */
#include "base/paths.h"
#include "gui/my_app.h"
#include "gui/task_marks.h"
#include "gui/widgets.h"
#include "support/process_state.h"
#include "support/recording_desktop.h"
#include "support/stop_texts.h"
#include "support/test_window.h"
#include "ytdlp/summaries.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

using namespace zelvo;
using namespace zelvo::test;
using zelvo_test::process_exists;
using zelvo_test::process_state;
using Box = zelvo::test::RecordingDesktop::Box;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Upper bound for waits on probes and runs that start real child processes; the QTRY macros poll
// until the condition holds or this many milliseconds pass.
constexpr int LONG_WAIT_MS = 30'000;

// Whether the queue's row lies whole inside the visible part of the list.
bool row_in_view(const MyApp *app, int row)
{
    // visualItemRect is in viewport coordinates, so containment in the viewport's own rect means
    // the row is shown whole; a partly scrolled row, or an invalid rect, counts as not in view.
    const QRect rect = app->queue_tree->visualItemRect(app->queue_tree->topLevelItem(row));
    return rect.isValid() && app->queue_tree->viewport()->rect().contains(rect);
}

// A probe whose answers the test controls. URLs in `held` block until released (or until the
// cancel flag is raised); every answer is a source whose size is the URL's length in MiB, but
// for a URL with "nothing" in it, which is not found.
class FakeProbe {
public:
    // The closure captures this, so the FakeProbe must outlive every window built with it; probe_
    // is replaced only in init, after cleanup has destroyed the previous window. Each call records
    // (tool, url, cookies) before any waiting, so calls() shows a probe as started even while its
    // URL is held.
    ProbeFunction function()
    {
        return [this](const QString &ytdlp, const QString &url, const QString &cookies,
                      std::chrono::milliseconds, const std::atomic_bool *cancel) {
            // One mutex guards held_, calls_ and cancelled_, which the probe's caller and the test
            // may touch from different threads.
            std::unique_lock lock(mutex_);
            calls_.append({ytdlp, url, cookies});
            // Waits in 5 ms slices rather than only on a notification, because raising the cancel
            // flag notifies nothing here; a cancel is seen within one slice, a release at once
            // through notify_all. wait_for gives up the lock meanwhile, so hold, release and calls
            // can run.
            while (held_.count(url) && !(cancel && cancel->load()))
                changed_.wait_for(lock, 5ms);
            // Counts every probe that ends with the cancel flag raised, held or not;
            // ending_the_program expects exactly one. The answer is still built and returned
            // afterwards.
            if (cancel && cancel->load())
                ++cancelled_;
            ProbeOutcome outcome;
            // answer decides both cases: a source for an ordinary URL, no source for one
            // containing "nothing".
            outcome.info = answer(url);
            // Only the unanswered case gets a failure, of kind Unavailable with a 404 line as
            // yt-dlp's own text; add_fills_row finds that line again in the row's tooltip.
            if (!outcome.info)
                outcome.failure = make_failure(FailureKind::Unavailable,
                                               QStringLiteral("ERROR: HTTP Error 404: Not Found"));
            return outcome;
        };
    }
    // Static, so tests can compute the expected src_info of a task from its URL alone.
    static std::optional<SourceInfo> answer(const QString &url)
    {
        if (url.contains(QLatin1String("nothing")))
            return std::nullopt;
        return SourceInfo{url.size() * 1048576LL, 640, 360, QStringLiteral("mp4")};
    }
    // Must be called before the URL is added, or its probe may already have answered.
    void hold(const QString &url)
    {
        std::lock_guard lock(mutex_);
        held_.insert(url);
    }
    // notify_all wakes every waiting probe; each checks its own URL in held_ again, so releasing
    // one URL leaves the others held.
    void release(const QString &url)
    {
        std::lock_guard lock(mutex_);
        held_.erase(url);
        changed_.notify_all();
    }
    // Returns a copy taken under the lock, so the test can inspect it while probes keep appending.
    QList<QStringList> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Read after the window is destroyed in ending_the_program, when any cancelled probe has
    // counted itself.
    int cancelled() const
    {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    // mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // A set: holding a URL twice needs only one release.
    std::set<QString> held_;
    QList<QStringList> calls_;
    int cancelled_ = 0;
};

// A stand-in yt-dlp. It answers the impersonation check with success and otherwise behaves by
// the URL (its last argument): "ok" prints progress and succeeds, "fail" prints one progress
// line and fails with 3, "hang" writes its pid into the current folder, starts a progress line
// it never ends and sleeps; "part" leaves a ".part" of the download in the current folder and
// sleeps; "there" finds the file already in the current folder.
const char FAKE_YTDLP[] = R"(#!/bin/sh
for a in "$@"; do last="$a"; done
case "$last" in
--list-impersonate-targets) exit 0 ;;
--version) echo 2026.08.19; exit 0 ;;
*ok*)
    printf '[download] Destination: clip.mp4\n[download]  42.5%% of 1.00MiB\r[download] 100%% of 1.00MiB\n'
    exit 0 ;;
*fail*)
    echo '[download]   7.5% of 1.00MiB'
    echo 'ERROR: unable to download'
    exit 3 ;;
*hang*)
    echo $$ > pid
    echo '[download] Destination: long.mp4'
    printf '[download]  12.5%% of 1.00MiB ETA 00:29'
    exec sleep 60 ;;
*part*)
    printf 'the first bytes' > clip.mp4.part
    echo "[download] Destination: $(pwd)/clip.mp4"
    printf '[download]  40.0%% of 1.00MiB ETA 00:29'
    exec sleep 60 ;;
*there*)
    echo "[download] $(pwd)/clip.mp4 has already been downloaded"
    exit 0 ;;
esac
exit 9
)";

// A 16x16 opaque red image. initTestCase saves it as icon.png in the shared folder, and icon_data
// encodes it as the content of a valid PNG.
QImage png_icon()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

// Everything written to standard output while `fn` runs.
QString capture_stdout(const std::function<void()> &fn)
{
    // The temporary file is removed when this function returns, after its content has been read.
    QTemporaryFile file;
    if (!file.open())
        return QStringLiteral("<no capture file>");
    // Flushing before redirecting keeps text buffered earlier out of the capture; flushing again
    // after fn keeps its buffered text from being written after stdout is restored. Only output
    // through the C stdout stream or descriptor 1 is caught.
    std::fflush(stdout);
    // The original descriptor is duplicated first so it can be put back on STDOUT_FILENO once fn
    // has run; the duplicate is closed after that.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file.handle(), STDOUT_FILENO);
    fn();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // Rewinds to the start so readAll returns everything fn wrote through descriptor 1.
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}

} // namespace

// One QApplication serves every slot; the shared temporary folder with the fake tools lives as
// long as the fixture.
class TestMyApp : public QObject {
    Q_OBJECT

private:
    // Holds the fake yt-dlp, the empty ffmpeg, icon.png and the destination subfolders of all
    // tests.
    QTemporaryDir dir_;
    QString ytdlp_;
    QString ffmpeg_;
    // Replaced with a fresh value in init, so boxes, notifications, picks and opened files
    // recorded by one test never reach the next; tests also set fields such as picked and
    // browser_opens on it to steer the desktop's answers.
    test::RecordingDesktop desktop_;
    // A unique_ptr so init can replace it between tests while windows hold closures that point
    // into it.
    std::unique_ptr<FakeProbe> probe_;
    // Owns the whole window; app_ points into it and is cleared together with it.
    std::unique_ptr<QMainWindow> window_;
    MyApp *app_ = nullptr;

    // StartupValues naming the shared folder and the paths of the fake yt-dlp and ffmpeg.
    StartupValues values() const { return test::test_values(dir_.path(), ytdlp_, ffmpeg_); }

    // With control_available false, s.control keeps its default, which first_state shows leaves
    // Pause and Resume disabled. Every window gets this test's FakeProbe unless the caller
    // replaces s.probe afterwards.
    test::TestWindowSetup setup(const StartupValues &v, bool control_available = true)
    {
        test::TestWindowSetup s;
        s.values = v;
        if (control_available)
            s.control = system_process_control();
        s.probe = probe_->function();
        return s;
    }

    // Assigning window_ destroys any earlier window of the same test before the new one is kept;
    // the returned pointer is the one kept in app_.
    MyApp *make_app(const test::TestWindowSetup &s)
    {
        test::TestWindow window = test::make_test_window(desktop_, s);
        window_ = std::move(window.root);
        app_ = window.app;
        return app_;
    }
    MyApp *make_app(const StartupValues &v) { return make_app(setup(v)); }
    MyApp *make_app() { return make_app(values()); }

    QString dest(const QString &name) const { return dir_.filePath(name); }

    // Adds a URL through the button; the fake probe answers at once unless the URL is held.
    void add(const QString &url, const QString &destination)
    {
        // Both entries are set and Add clicked; the click only starts a probe, so the row appears
        // once the probe has answered.
        app_->url_entry->setText(url);
        app_->dest_entry->setText(destination);
        app_->add_btn->click();
    }
    void add_and_wait(const QStringList &urls, const QString &destination)
    {
        for (const QString &url : urls)
            add(url, destination);
        // Waits until no add's probe is still pending, so after it returns every URL not held has
        // its row.
        QTRY_VERIFY_WITH_TIMEOUT(app_->pending_probes() == 0, LONG_WAIT_MS);
    }

    // The text of column c in every top-level row, from top to bottom.
    QStringList column(int c) const
    {
        QStringList texts;
        for (int r = 0; r < app_->queue_tree->topLevelItemCount(); ++r)
            texts << app_->queue_tree->topLevelItem(r)->text(c);
        return texts;
    }

    QString status_log() const { return app_->ytdlp_status_log->toPlainText(); }
    QString debug_log() const { return app_->ytdlp_debug_log->toPlainText(); }

    // The run's last line is "Queue finished.", or the count of videos added meanwhile that
    // still wait, right after it.
    void wait_for_run_end()
    {
        // Compiled once. The optional group matches the notice of tasks added during the run,
        // singular or plural, such as "1 video added during this run is still waiting; Start Queue
        // downloads it.\n", and $ makes it the end of the log.
        static const QRegularExpression end(
            QStringLiteral("Queue finished\\.\\n(\\d+ videos? added during this run (is|are) "
                           "still waiting; Start Queue downloads (it|them)\\.\\n)?$"));
        // Both conditions are needed: the closing line alone may be written before the queue
        // reports that it no longer runs.
        QTRY_VERIFY_WITH_TIMEOUT(!app_->queue()->running() && end.match(status_log()).hasMatch(),
                                 LONG_WAIT_MS);
    }

    // The "hang" case of the fake tool writes its shell's pid into its current folder; the tests
    // read it from the destination folder. Returns 0 when the file is missing or cannot be opened.
    qint64 hanging_pid(const QString &folder) const
    {
        QFile file(QDir(folder).filePath(QStringLiteral("pid")));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readAll().trimmed().toLongLong();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Windows are built and destroyed many times; with quitting on the last closed window left
        // on, a close could end the application. ending_the_program switches it on only around its
        // own exec.
        QApplication::setQuitOnLastWindowClosed(false);
        ytdlp_ = dir_.filePath(QStringLiteral("yt-dlp"));
        ffmpeg_ = dir_.filePath(QStringLiteral("ffmpeg"));
        // The script is written once and shared by all tests; only recorded_outcomes runs a
        // different one.
        QFile script(ytdlp_);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(FAKE_YTDLP);
        script.close();
        // Owner-only read, write and execute, enough for the program to run it directly as yt-dlp.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // An empty file: ffmpeg only has to exist where the program looks, since the fake yt-dlp
        // never calls it.
        QFile ffmpeg(ffmpeg_);
        QVERIFY(ffmpeg.open(QIODevice::WriteOnly));
        // icon.png lies in the shared folder that values() passes as APP_DIR; the icon test uses a
        // folder of its own instead.
        QVERIFY(png_icon().save(dir_.filePath(QStringLiteral("icon.png"))));
    }

    void init()
    {
        // Runs before each test function, so every test starts with an empty record and a probe
        // holding nothing.
        desktop_ = test::RecordingDesktop();
        probe_ = std::make_unique<FakeProbe>();
    }

    void cleanup()
    {
        window_.reset(); // takes MyApp with it, as closing the program does
        app_ = nullptr;
        // A test that ends with an add's probe still pending would leave the busy cursor set and
        // fail here.
        QVERIFY(!QApplication::overrideCursor());
    }

    void first_state_data()
    {
        QTest::addColumn<bool>("control_available");
        QTest::newRow("process control available") << true;
        QTest::newRow("process control unavailable") << false;
    }

    void first_state()
    {
        QFETCH(bool, control_available);
        // The window is built with or without process control, as the data row says.
        MyApp *app = make_app(setup(values(), control_available));

        QCOMPARE(window_->windowTitle(), QStringLiteral("Zelvo Video Downloader"));
        QCOMPARE(window_->size(), QSize(1100, 800));
        QCOMPARE(window_->centralWidget(), app->ytdlp_frame);
        QCOMPARE(window_->menuBar(), app->menu);
        // The menu bar holds a single top-level entry, named "Menu".
        QCOMPARE(app->menu->actions().size(), 1);
        QCOMPARE(app->menu->actions().first()->text(), QStringLiteral("Menu"));

        QVERIFY(app->url_entry->text().isEmpty());
        QVERIFY(app->cookies_entry->text().isEmpty());
        // The destination starts as get_default_videos_folder(), the URL and cookies entries
        // empty.
        QCOMPARE(app->dest_entry->text(), get_default_videos_folder());

        QCOMPARE(app->format_combo->count(), 3);
        QCOMPARE(app->ytdlp_res_combo->count(), 4);
        QStringList formats, resolutions;
        // Items are read by index, so the comparisons also fix the order of each list.
        for (int i = 0; i < 3; ++i)
            formats << app->format_combo->itemText(i);
        for (int i = 0; i < 4; ++i)
            resolutions << app->ytdlp_res_combo->itemText(i);
        QCOMPARE(formats,
                 (QStringList{QStringLiteral("No recode (original)"),
                              QStringLiteral("MP4 (recode)"), QStringLiteral("MKV (recode)")}));
        QCOMPARE(resolutions, (QStringList{QStringLiteral("Best available"), QStringLiteral("480p"),
                                           QStringLiteral("720p"), QStringLiteral("1080p")}));
        QCOMPARE(app->format_var(), QStringLiteral("No recode (original)"));
        QCOMPARE(app->ytdlp_res_var(), QStringLiteral("Best available"));
        // Not editable, so only the listed values can be chosen.
        QVERIFY(!app->format_combo->isEditable());
        QVERIFY(!app->ytdlp_res_combo->isEditable());

        QTreeWidget *tree = app->queue_tree;
        QCOMPARE(tree->topLevelItemCount(), 0);
        QVERIFY(!tree->rootIsDecorated());
        QCOMPARE(tree->columnCount(), 4);
        const QStringList headings = {
            QStringLiteral("URL"), QStringLiteral("Source (size/format/res)"),
            QStringLiteral("Target (container/res)"), QStringLiteral("Destination")};
        // Column widths in pixels, in heading order.
        const int widths[] = {220, 220, 200, 220};
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(tree->headerItem()->text(c), headings[c]);
            QCOMPARE(tree->columnWidth(c), widths[c]);
        }

        const std::pair<QPushButton *, const char *> buttons[] = {
            {app->add_btn, "Add to Queue"},         {app->remove_btn, "Remove Selected"},
            {app->start_btn, "Start Queue"},        {app->pause_btn, "Pause Current"},
            {app->resume_btn, "Resume Current"},    {app->stop_btn, "Stop Queue"},
            {app->cookies_browse_btn, "Browse..."}, {app->dest_browse_btn, "Browse..."},
        };
        for (const auto &[button, text] : buttons) {
            QCOMPARE(button->text(), QString::fromUtf8(text));
            // Only Pause and Resume depend on process control; every other button is enabled
            // either way.
            const bool needs_control = button == app->pause_btn || button == app->resume_btn;
            QCOMPARE(button->isEnabled(), control_available || !needs_control);
        }
        // The two "Browse..." buttons differ to a screen reader by what they pick.
        const std::pair<QPushButton *, const char *> browse_descriptions[] = {
            {app->cookies_browse_btn, "Choose the cookies file"},
            {app->dest_browse_btn, "Choose the destination folder"},
        };
        for (const auto &[button, description] : browse_descriptions) {
            // QVERIFY stops the test before a null interface would be used.
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
            QVERIFY(accessible);
            QCOMPARE(accessible->text(QAccessible::Description), QString::fromUtf8(description));
        }

        QCOMPARE(app->queue_status_label->text(), QStringLiteral("Queue: 0 / 0 completed"));
        // A new bar reports 0 both as a percentage and as its integer value.
        for (PercentBar *bar : {app->ytdlp_progress, app->queue_progress}) {
            QCOMPARE(bar->percent(), 0.0);
            QCOMPARE(bar->value(), 0);
        }
        for (LogView *log : {app->ytdlp_status_log, app->ytdlp_debug_log}) {
            QVERIFY(log->toPlainText().isEmpty());
            // The logs are editable and wrap at the widget's width on word boundaries; tab_order
            // shows Tab still moves on out of them.
            QVERIFY(!log->isReadOnly());
            QCOMPARE(log->lineWrapMode(), QPlainTextEdit::WidgetWidth);
            QCOMPARE(log->wordWrapMode(), QTextOption::WordWrap);
        }
    }

    // Where each widget stands on the form's grid, and the label that names it.
    void layout()
    {
        MyApp *app = make_app();
        auto *grid = qobject_cast<QGridLayout *>(app->ytdlp_frame->layout());
        QVERIFY(grid);

        // One expected entry of the form's grid. For a label, its QLabel is looked up by text
        // among the frame's children, then checked for its buddy and for giving that text to the
        // buddy as accessible name.
        struct Cell {
            int row, column, span;
            QWidget *widget;     // null for a label: found by its text
            const char *label;   // the label's text, or null
            QWidget *buddy;      // the entry the label names
            QMargins margins;    // left, top, right, bottom
            Qt::Alignment align; // empty: fills the cell
        };
        // The alignment most cells use: left and centred vertically.
        const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
        const Cell cells[] = {
            {0, 0, 1, nullptr, "Video URL:", app->url_entry, {5, 5, 5, 5}, left},
            {0, 1, 4, app->url_entry, nullptr, nullptr, {5, 5, 5, 5}, left},
            {1, 0, 1, nullptr, "Cookies file (optional):", app->cookies_entry, {5, 5, 5, 5}, left},
            {1, 1, 1, app->cookies_entry, nullptr, nullptr, {5, 5, 5, 5}, left},
            {1, 2, 1, app->cookies_browse_btn, nullptr, nullptr, {5, 5, 5, 5}, left},
            {2, 0, 1, nullptr, "Destination folder:", app->dest_entry, {5, 5, 5, 5}, left},
            {2, 1, 1, app->dest_entry, nullptr, nullptr, {5, 5, 5, 5}, left},
            {2, 2, 1, app->dest_browse_btn, nullptr, nullptr, {5, 5, 5, 5}, left},
            {3, 0, 1, nullptr, "Container:", app->format_combo, {5, 5, 5, 5}, left},
            {3, 1, 1, app->format_combo, nullptr, nullptr, {5, 5, 5, 5}, left},
            {3, 2, 1, nullptr, "Max resolution:", app->ytdlp_res_combo, {5, 5, 5, 5}, left},
            {3, 3, 1, app->ytdlp_res_combo, nullptr, nullptr, {5, 5, 5, 5}, left},
            {4, 0, 1, nullptr, "Download Queue:", app->queue_tree, {5, 10, 5, 0}, left},
            // Not in the form's table: the line that says a probe is at work.
            {4, 1, 4, app->reading_label, nullptr, nullptr, {5, 10, 5, 0}, left},
            {5, 0, 5, app->queue_tree, nullptr, nullptr, {5, 5, 5, 5}, {}},
            {5, 5, 1, app->queue_scroll, nullptr, nullptr, {0, 5, 0, 5}, Qt::AlignHCenter},
            {6, 0, 6, app->btn_frame, nullptr, nullptr, {5, 5, 5, 10}, left},
            {7,
             0,
             1,
             nullptr,
             "Current download progress:",
             app->ytdlp_progress,
             {5, 0, 5, 0},
             left},
            {7, 1, 4, app->ytdlp_progress, nullptr, nullptr, {5, 5, 5, 5}, Qt::AlignVCenter},
            {8, 0, 1, nullptr, "Queue progress:", app->queue_progress, {5, 0, 5, 0}, left},
            {8, 1, 4, app->queue_progress, nullptr, nullptr, {5, 5, 5, 5}, Qt::AlignVCenter},
            {9, 0, 5, app->queue_status_label, nullptr, nullptr, {5, 0, 5, 5}, left},
            {10, 0, 1, nullptr, "Status Log:", app->ytdlp_status_log, {5, 0, 5, 0}, left},
            {11, 0, 6, app->ytdlp_status_log, nullptr, nullptr, {5, 5, 5, 5}, {}},
            {12, 0, 1, nullptr, "Debug Log:", app->ytdlp_debug_log, {5, 0, 5, 0}, left},
            {13, 0, 6, app->ytdlp_debug_log, nullptr, nullptr, {5, 5, 5, 5}, {}},
        };
        for (const Cell &cell : cells) {
            QWidget *widget = cell.widget;
            // Only label cells go through the lookup; every other cell names its widget directly.
            if (cell.label) {
                // If two labels shared a text the last one found would be used; the texts listed
                // here all differ.
                const auto labels = app->ytdlp_frame->findChildren<QLabel *>();
                for (QLabel *l : labels)
                    if (l->text() == QString::fromUtf8(cell.label))
                        widget = l;
                QVERIFY2(widget, cell.label);
                QCOMPARE(static_cast<QLabel *>(widget)->buddy(), cell.buddy);
                QCOMPARE(cell.buddy->accessibleName(), QString::fromUtf8(cell.label));
            }
            // An index of -1 would mean the widget is not an item of this grid itself.
            const int index = grid->indexOf(widget);
            QVERIFY(index >= 0);
            int row, column, row_span, column_span;
            grid->getItemPosition(index, &row, &column, &row_span, &column_span);
            const QString where = QStringLiteral("row %1 column %2").arg(cell.row).arg(cell.column);
            // Every entry must span exactly one row; column spans are compared with cell.span.
            QVERIFY2(row == cell.row && column == cell.column && column_span == cell.span &&
                         row_span == 1,
                     qPrintable(where));
            // Each grid item must be a PaddedItem, which carries the margins and alignment
            // compared next; a plain widget item fails here.
            auto *item = dynamic_cast<PaddedItem *>(grid->itemAt(index));
            QVERIFY(item);
            QVERIFY2(item->margins() == cell.margins, qPrintable(where));
            QVERIFY2(item->alignment() == cell.align, qPrintable(where));
        }
        // With every listed cell matched and the counts equal, the grid holds nothing else.
        QCOMPARE(grid->count(), int(std::size(cells)));

        // The six buttons in the order they must stand, left to right, in a grid of their own
        // inside btn_frame.
        const QList<QPushButton *> row = {app->add_btn,   app->remove_btn, app->start_btn,
                                          app->pause_btn, app->resume_btn, app->stop_btn};
        auto *buttons = qobject_cast<QGridLayout *>(app->btn_frame->layout());
        QVERIFY(buttons);
        for (int c = 0; c < row.size(); ++c) {
            int r, column, rs, cs;
            const int index = buttons->indexOf(row[c]);
            buttons->getItemPosition(index, &r, &column, &rs, &cs);
            // Each button sits in row 0, in its own column, spanning one cell.
            QCOMPARE(QList<int>({r, column, rs, cs}), QList<int>({0, c, 1, 1}));
            auto *item = dynamic_cast<PaddedItem *>(buttons->itemAt(index));
            QVERIFY(item);
            // Start Queue has 10 px on each side, every other button 3 px; all have 2 px above and
            // below.
            const int x = row[c] == app->start_btn ? 10 : 3;
            QCOMPARE(item->margins(), QMargins(x, 2, x, 2));
            QCOMPARE(item->alignment(), Qt::Alignment(Qt::AlignCenter));
        }

        // Widths in average characters of the entry's font.
        const int average = app->url_entry->fontMetrics().averageCharWidth();
        // The size hints differ by whole average characters of the entry's font: the URL entry is
        // 20 characters wider than the cookies entry, the container list 5 wider than the
        // resolution list.
        QCOMPARE(app->url_entry->sizeHint().width() - app->cookies_entry->sizeHint().width(),
                 20 * average);
        QCOMPARE(app->format_combo->sizeHint().width() - app->ytdlp_res_combo->sizeHint().width(),
                 5 * average);
    }

    // At 1100x800 the table shows its six rows and the logs their six and eight lines. Extra
    // height goes to the table and the two logs only; extra width to columns 1 and 3, which
    // widens the table and the logs while the entries and drop-down lists keep their size.
    void growth()
    {
        MyApp *app = make_app();
        // Widget sizes are laid out only once the window is shown.
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QCOMPARE(window_->size(), QSize(1100, 800));
        QWidget *const growing[] = {app->queue_tree, app->ytdlp_status_log, app->ytdlp_debug_log};
        // At the starting size each growing widget gets at least its size hint.
        for (QWidget *w : growing)
            QVERIFY2(w->height() >= w->sizeHint().height(), w->metaObject()->className());
        // The status log's hint is two line spacings shorter than the debug log's, its six lines
        // against eight.
        QCOMPARE(app->ytdlp_status_log->sizeHint().height() -
                     app->ytdlp_debug_log->sizeHint().height(),
                 -2 * app->ytdlp_debug_log->fontMetrics().lineSpacing());

        // Widgets whose height must not change, with every label of the frame added.
        QList<QWidget *> fixed = {app->url_entry, app->format_combo, app->add_btn,
                                  app->ytdlp_progress, app->queue_status_label};
        for (QLabel *label : app->ytdlp_frame->findChildren<QLabel *>())
            fixed << label;
        const auto heights = [](const auto &widgets) {
            QList<int> list;
            for (QWidget *w : widgets)
                list << w->height();
            return list;
        };
        // Heights and widths are taken at 1100x800, before the resize.
        const QList<int> fixed_before = heights(fixed);
        const QList<int> growing_before = heights(growing);
        const int table_width = app->queue_tree->width();
        const int log_width = app->ytdlp_debug_log->width();
        const int entry_width = app->url_entry->width();

        // Adds 300 px to both width and height.
        window_->resize(window_->width() + 300, window_->height() + 300);
        // Waits until the resize is laid out; the table's new width is the sign.
        QTRY_VERIFY(app->queue_tree->width() != table_width);
        QCOMPARE(heights(fixed), fixed_before);
        const QList<int> growing_after = heights(growing);
        int gained = 0;
        for (int k = 0; k < 3; ++k) {
            QVERIFY2(growing_after[k] > growing_before[k], growing[k]->metaObject()->className());
            gained += growing_after[k] - growing_before[k];
        }
        // Each growing widget gains height, and together they take all 300 extra pixels, so no
        // fixed widget or spacing takes any.
        QCOMPARE(gained, 300);
        // The table and both logs take all 300 extra pixels of width while the URL entry keeps its
        // own.
        QCOMPARE(app->queue_tree->width(), table_width + 300);
        QCOMPARE(app->ytdlp_debug_log->width(), log_width + 300);
        QCOMPARE(app->ytdlp_status_log->width(), log_width + 300);
        QCOMPARE(app->url_entry->width(), entry_width);
    }

    // The window's minimum leaves room on a 1024x600 screen for a 48 px task bar and a frame
    // with a 32 px title bar; the table and the logs shrink, and scroll.
    void minimum_fits_a_small_screen()
    {
        make_app();
        const QSize minimum = window_->minimumSizeHint();
        // The minimum must fit in 1024 minus 16 px across and 600 minus 48 and a further 40 px
        // down; the message prints the size found.
        QVERIFY2(minimum.width() <= 1024 - 16 && minimum.height() <= 600 - 48 - 40,
                 qPrintable(QStringLiteral("%1x%2").arg(minimum.width()).arg(minimum.height())));
    }

    void icon_data()
    {
        QTest::addColumn<bool>("windows");
        // The content of icon.png in the program's folder; an empty array writes no file at all.
        QTest::addColumn<QByteArray>("file"); // content; empty: no file
        QTest::addColumn<QString>("printed");
        QTest::addColumn<bool>("kept");
        // The buffer writes into png and is closed at the end of the block, before png is put into
        // a row.
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            png_icon().save(&buffer, "PNG");
        }
        // A valid PNG prints nothing and the icon is kept.
        QTest::newRow("png") << false << png << QString() << true;
        // A text ending in a newline is the whole expected output; any other text is a prefix
        // followed by a detail that varies.
        QTest::newRow("no png") << false << QByteArray()
                                << QStringLiteral("icon.png not found for non-Windows icon.\n")
                                << false;
        QTest::newRow("broken png") << false << QByteArray("not an image")
                                    << QStringLiteral("Could not set non-Windows icon: ") << false;
        // On Windows no ico file is in the folder, so setting the icon fails with the Windows
        // message.
        QTest::newRow("no ico on Windows")
            << true << QByteArray() << QStringLiteral("Could not set Windows icon: ") << false;
    }

    void icon()
    {
        QFETCH(bool, windows);
        QFETCH(QByteArray, file);
        QFETCH(QString, printed);
        QFETCH(bool, kept);
        // A separate folder given as APP_DIR, so the icon.png of the shared folder is not found.
        QTemporaryDir app_dir;
        if (!file.isEmpty()) {
            QFile icon(app_dir.filePath(QStringLiteral("icon.png")));
            QVERIFY(icon.open(QIODevice::WriteOnly));
            icon.write(file);
        }
        StartupValues v = values();
        v.IS_WINDOWS = windows;
        v.APP_DIR = app_dir.path();
        // make_app runs inside the capture, so only what building the window prints is caught.
        const QString out = capture_stdout([&] { make_app(v); });
        // A prefix message must have at least one character of detail after it and end with its
        // single newline.
        if (printed.isEmpty() || printed.endsWith(QLatin1Char('\n'))) {
            QCOMPARE(out, printed);
        } else {
            QVERIFY2(out.startsWith(printed) && out.count(QLatin1Char('\n')) == 1 &&
                         out.size() > printed.size() + 1,
                     qPrintable(out));
        }
        // Kept means both a non-null image in _icon_img and the window's icon attribute set; a
        // failure leaves neither.
        QCOMPARE(!app_->_icon_img.isNull(), kept);
        QCOMPARE(window_->testAttribute(Qt::WA_SetWindowIcon), kept);
        QVERIFY(app_->queue_tree); // the window is built all the same
    }

    void add_refused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("dest");
        QTest::addColumn<QString>("message");
        // Whitespace counts as blank. The URL is checked first, so with both entries blank only
        // the URL message is shown.
        QTest::newRow("blank URL") << QStringLiteral("  \t ") << QStringLiteral("/tmp")
                                   << QStringLiteral("URL is required to add to queue.");
        QTest::newRow("blank URL and folder")
            << QString() << QString() << QStringLiteral("URL is required to add to queue.");
        QTest::newRow("blank folder")
            << QStringLiteral("https://a.example/v") << QStringLiteral("  ")
            << QStringLiteral("Destination folder is required.");
    }

    void add_refused()
    {
        QFETCH(QString, url);
        QFETCH(QString, dest);
        QFETCH(QString, message);
        MyApp *app = make_app();
        add(url, dest);
        // Exactly one error box, titled "Error", with the expected text.
        QCOMPARE(desktop_.boxes,
                 (QList<Box>{{QStringLiteral("error"), QStringLiteral("Error"), message}}));
        QCOMPARE(app->pending_probes(), 0);
        QVERIFY(!QApplication::overrideCursor());
        // Runs pending events, so a probe that had been started would have recorded its call by
        // now.
        QTest::qWait(0);
        QVERIFY(probe_->calls().isEmpty());
        QCOMPARE(app->queue()->tasks().size(), 0);
        // The form keeps what was typed after a refusal.
        QCOMPARE(app->url_entry->text(), url); // the form keeps what was typed
    }

    void add_fills_row()
    {
        MyApp *app = make_app();
        // Spaces around cookies, URL and folder are trimmed before the probe and the task see
        // them.
        app->cookies_entry->setText(QStringLiteral("  /c/cookies.txt "));
        app->format_combo->setCurrentIndex(1);
        app->ytdlp_res_combo->setCurrentIndex(2);
        // The second URL contains "nothing", so its probe fails and its source column reads
        // "Unknown".
        add_and_wait({QStringLiteral("  https://a.example/v  "), QStringLiteral("https://nothing")},
                     QStringLiteral(" /d/videos "));
        QVERIFY(probe_->calls().contains(QStringList{ytdlp_, QStringLiteral("https://a.example/v"),
                                                     QStringLiteral("/c/cookies.txt")}));
        QCOMPARE(column(0), (QStringList{QStringLiteral("https://a.example/v"),
                                         QStringLiteral("https://nothing")}));
        QCOMPARE(column(1),
                 (QStringList{QStringLiteral("19.0 MB, mp4, 640x360"), QStringLiteral("Unknown")}));
        // Index 1 of the container list and index 2 of the resolution list are "MP4 (recode)" and
        // "720p", shown as "mp4, 720p".
        QCOMPARE(column(2), QStringList(2, QStringLiteral("mp4, 720p")));
        QCOMPARE(column(3), QStringList(2, QStringLiteral("/d/videos")));
        // row_position of each row is its task's index in the queue, here 0 and 1.
        for (int r = 0; r < 2; ++r)
            QCOMPARE(MyApp::row_position(app->queue_tree->topLevelItem(r)), qsizetype(r));
        // A column too narrow for its text cuts the middle; the tooltip holds all of it.
        QCOMPARE(app->queue_tree->textElideMode(), Qt::ElideMiddle);
        // Columns 1 to 3 have tooltips equal to their text.
        for (int r = 0; r < 2; ++r)
            for (int c = 1; c < 4; ++c)
                QCOMPARE(app->queue_tree->topLevelItem(r)->toolTip(c),
                         app->queue_tree->topLevelItem(r)->text(c));
        // The URL's tooltip adds where the task stands; a probe that learned nothing says why.
        const QTreeWidgetItem *good = app->queue_tree->topLevelItem(0);
        const QTreeWidgetItem *unread = app->queue_tree->topLevelItem(1);
        // A row that the probe answered adds only its state, "Waiting", to the URL.
        QCOMPARE(good->toolTip(0), good->text(0) + QStringLiteral("\nWaiting"));
        const QString why =
            QStringLiteral("There is no video at this address any more, or the address is wrong."
                           "\nyt-dlp said: ERROR: HTTP Error 404: Not Found"
                           "\nWhat to do: Open the address in a web browser to check it.");
        QCOMPARE(unread->toolTip(0),
                 unread->text(0) + QStringLiteral("\nCould not read the source\n") + why);
        // The accessible description holds the same reason in one line: "Could not read the
        // source. " followed by the explanation with its newlines turned into spaces.
        QCOMPARE(unread->data(0, Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("Could not read the source. ") +
                     QString(why).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        QVERIFY(!good->icon(0).isNull() && !unread->icon(0).isNull());
        // The waiting row and the unread row carry different icons.
        QVERIFY(good->icon(0).pixmap(16).toImage() != unread->icon(0).pixmap(16).toImage());
        for (int c = 0; c < 4; ++c)
            QCOMPARE(app->queue_tree->headerItem()->toolTip(c),
                     app->queue_tree->headerItem()->text(c));
        // The first task keeps the trimmed cookies path and the settings chosen before Add.
        const DownloadTask task = app->queue()->tasks().first();
        QCOMPARE(task.cookies, QStringLiteral("/c/cookies.txt"));
        QCOMPARE(task.format, QStringLiteral("MP4 (recode)"));
        QCOMPARE(task.res, QStringLiteral("720p"));
        QCOMPARE(task.src_info, FakeProbe::answer(task.url));
        // Both tasks count in the total, including the one whose probe failed.
        QCOMPARE(app->queue_status_label->text(), QStringLiteral("Queue: 0 / 2 completed"));
        // The URL entry keeps the last URL typed.
        QCOMPARE(app->url_entry->text(), QStringLiteral("https://nothing")); // not cleared
        QVERIFY(desktop_.boxes.isEmpty());
    }

    // Typed relative and "~" paths are stored absolute, so the probe and the download read the
    // same cookies file and the file lands where the user meant; the table shows that form.
    void add_makes_paths_absolute()
    {
        MyApp *app = make_app();
        // The current folder is changed for the adds and restored afterwards; relative entries are
        // resolved against it when Add is pressed.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        app->cookies_entry->setText(QStringLiteral("c/cookies.txt"));
        add_and_wait({QStringLiteral("https://a.example/v")}, QStringLiteral("rel/"));
        app->cookies_entry->setText(QStringLiteral("~/cookies.txt"));
        // "~" alone stands for the home folder.
        add_and_wait({QStringLiteral("https://b.example/v")}, QStringLiteral("~"));
        QVERIFY(QDir::setCurrent(before));

        // Expected paths use the canonical form of the folder the adds ran in.
        const QString cwd = QDir(dir_.path()).canonicalPath();
        // The trailing slash of "rel/" is gone in the stored destination.
        QCOMPARE(column(3),
                 (QStringList{QDir(cwd).filePath(QStringLiteral("rel")), QDir::homePath()}));
        const QList<DownloadTask> tasks = app->queue()->tasks();
        QCOMPARE(tasks[0].cookies, QDir(cwd).filePath(QStringLiteral("c/cookies.txt")));
        QCOMPARE(tasks[1].cookies, QDir::home().filePath(QStringLiteral("cookies.txt")));
        // The probe got the absolute cookies path, the same one the task keeps.
        QVERIFY(probe_->calls().contains(
            QStringList{ytdlp_, QStringLiteral("https://a.example/v"), tasks[0].cookies}));
    }

    // Tasks enter in the order Add was pressed, each with its own probe's answer, while the
    // window goes on working during a probe that hangs.
    void add_keeps_order_and_window_responsive()
    {
        MyApp *app = make_app();
        // The URLs have 19, 21 and 23 characters, so the source column later shows 19.0, 21.0 and
        // 23.0 MB, proving each row got its own probe's answer.
        const QString a = QStringLiteral("https://a.example/1");
        const QString bb = QStringLiteral("https://bb.example/22");
        const QString ccc = QStringLiteral("https://ccc.example/333");
        // Both holds come before the adds, so neither probe can answer early.
        probe_->hold(a);
        probe_->hold(bb);
        add(a, dest(QStringLiteral("q")));
        // Chosen after the first Add but before its probe answered: the first row still gets the
        // original container, so each task keeps the settings of its own click.
        app->format_combo->setCurrentIndex(2);
        add(bb, dest(QStringLiteral("q")));
        add(ccc, dest(QStringLiteral("q"))); // answers at once, but waits for the other two
        // All three probes start while two are held.
        QTRY_COMPARE(probe_->calls().size(), 3);
        // The window says it is at work, and how many adds wait.
        QCOMPARE(app->reading_label->text(),
                 QStringLiteral("Reading the video's details\u2026 (2 waiting)"));
        // The busy cursor stays while any probe is pending; cleanup checks it is gone at the end.
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);

        bool timer_ran = false;
        // A zero-time timer firing proves the event loop is not blocked by the held probes.
        QTimer::singleShot(0, this, [&] { timer_ran = true; });
        QTRY_VERIFY(timer_ran);
        // With no rows yet, Start reports an empty queue; Stop with no run and Remove with nothing
        // selected add no box, so exactly one is recorded.
        app->start_btn->click();
        app->stop_btn->click();
        app->remove_btn->click();
        QCOMPARE(desktop_.boxes,
                 (QList<Box>{{QStringLiteral("info"), QStringLiteral("Info"),
                              QStringLiteral("Queue is empty. Add at least one URL.")}}));
        QCOMPARE(app->queue_tree->topLevelItemCount(), 0);

        // The later URL is released first: its answer waits behind the first, so the table stays
        // empty and all three adds still count as pending.
        probe_->release(bb);
        // 50 ms gives the released probe time to answer.
        QTest::qWait(50);
        QCOMPARE(app->queue_tree->topLevelItemCount(), 0);
        QCOMPARE(app->pending_probes(), 3);
        QCOMPARE(app->reading_label->text(),
                 QStringLiteral("Reading the video's details\u2026 (2 waiting)"));
        probe_->release(a);
        // Releasing the first URL lets all three rows enter, in the order Add was pressed.
        QTRY_COMPARE(app->queue_tree->topLevelItemCount(), 3);
        QCOMPARE(app->reading_label->text(), QString());
        QCOMPARE(column(0), (QStringList{a, bb, ccc}));
        QCOMPARE(column(1), (QStringList{QStringLiteral("19.0 MB, mp4, 640x360"),
                                         QStringLiteral("21.0 MB, mp4, 640x360"),
                                         QStringLiteral("23.0 MB, mp4, 640x360")}));
        QCOMPARE(column(2), (QStringList{QStringLiteral("Original container, best resolution"),
                                         QStringLiteral("mkv, best resolution"),
                                         QStringLiteral("mkv, best resolution")}));
        QVERIFY(!QApplication::overrideCursor());
    }

    // The row in hand is in view each time a task starts. A row added during a run does not pull
    // the view away from the row in hand or the user's selection; one added while no run goes
    // on comes into view.
    void rows_come_into_view()
    {
        MyApp *app = make_app();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        const auto in_view = [app](int row) { return row_in_view(app, row); };
        const QString folder = dest(QStringLiteral("view"));
        QStringList urls;
        // 40 rows, so the table has to scroll.
        for (int k = 0; k < 40; ++k)
            urls << QStringLiteral("https://ok.example/%1").arg(k);
        add_and_wait(urls, folder);
        // Added with no run going on, the last row comes into view and the first scrolls out.
        QVERIFY(in_view(39));
        QVERIFY(!in_view(0));

        QStringList out_of_view; // rows in hand that were not in view once the window showed them
        int checks = 0;
        // After each delivery of updates, every bold row, which marks the task in hand, is checked
        // for being in view.
        connect(app->queue()->channel(), &UpdateChannel::delivered, app, [&] {
            for (int k = 0; k < app->queue_tree->topLevelItemCount(); ++k) {
                if (!app->queue_tree->topLevelItem(k)->font(0).bold())
                    continue;
                ++checks;
                if (!in_view(k))
                    out_of_view << QString::number(k);
            }
        });
        app->start_btn->click();
        wait_for_run_end();
        QVERIFY2(out_of_view.isEmpty(), qPrintable(out_of_view.join(QLatin1Char(' '))));
        // More than two checks, so the check really ran while tasks were in hand.
        QVERIFY(checks > 2);
        QCOMPARE(app->queue_status_label->text(), QStringLiteral("Queue: 40 / 40 completed"));
    }

    void new_rows_leave_the_view_alone()
    {
        MyApp *app = make_app();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        const auto in_view = [app](int row) { return row_in_view(app, row); };
        const QString folder = dest(QStringLiteral("view-alone"));
        QDir(folder).removeRecursively();
        // The first URL hangs, so the run stays on row 0 while 30 rows that succeed follow it.
        QStringList urls{QStringLiteral("https://hang.example/1")};
        for (int k = 1; k <= 30; ++k)
            urls << QStringLiteral("https://ok.example/%1").arg(k);
        add_and_wait(urls, folder);
        QVERIFY(in_view(30));
        QVERIFY(!in_view(0));

        // The download in hand at the top comes into view; the user selects the row below it.
        app->start_btn->click();
        // Waits until the hanging download has printed its destination, so it is surely in hand.
        QTRY_VERIFY_WITH_TIMEOUT(debug_log().contains(QLatin1String("Destination: long.mp4")),
                                 LONG_WAIT_MS);
        QTRY_VERIFY(in_view(0));
        // The user's selection is the row just below the one in hand.
        app->queue_tree->topLevelItem(1)->setSelected(true);
        add_and_wait({QStringLiteral("https://ok.example/late-1"),
                      QStringLiteral("https://ok.example/late-2")},
                     folder);
        // 1 + 30 + 2 rows; the two late ones, 31 and 32, stay out of view while row 0 stays in
        // view.
        QCOMPARE(app->queue_tree->topLevelItemCount(), 33);
        QVERIFY(in_view(0));
        QVERIFY(!in_view(32));

        // Once the run has ended, a new row, number 33, comes into view again.
        app->stop_btn->click();
        wait_for_run_end();
        add_and_wait({QStringLiteral("https://ok.example/after")}, folder);
        QVERIFY(in_view(33));
    }

    // A finished row offers its file; every row its URL. What the actions do goes through the
    // desktop.
    void row_menu()
    {
        MyApp *app = make_app();
        const QString folder = dest(QStringLiteral("menu"));
        QDir(folder).removeRecursively();
        // One task that succeeds and one that fails, so after the run row 0 is done and row 1
        // failed.
        add_and_wait(
            {QStringLiteral("https://ok.example/1"), QStringLiteral("https://fail.example/2")},
            folder);
        app->start_btn->click();
        wait_for_run_end();
        // Each call builds a new menu for the row, which the test deletes; a separator is written
        // as "-".
        const auto actions = [app](int row) {
            std::unique_ptr<QMenu> menu(app->make_row_menu(app->queue_tree->topLevelItem(row)));
            QStringList texts;
            for (QAction *action : menu->actions())
                texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
            return texts;
        };
        // Triggers every action of the row's menu whose text matches.
        const auto trigger = [app](int row, const QString &text) {
            std::unique_ptr<QMenu> menu(app->make_row_menu(app->queue_tree->topLevelItem(row)));
            for (QAction *action : menu->actions())
                if (action->text() == text)
                    action->trigger();
        };
        // Only the finished row offers Open and Show in Folder; both rows offer Copy URL.
        QCOMPARE(actions(0), (QStringList{QStringLiteral("Open"), QStringLiteral("Show in Folder"),
                                          QStringLiteral("-"), QStringLiteral("Copy URL")}));
        QCOMPARE(actions(1), QStringList{QStringLiteral("Copy URL")});

        // The fake tool names clip.mp4 but writes nothing: the window says the file is gone.
        const QString saved = QDir(folder).filePath(QStringLiteral("clip.mp4"));
        // The file does not exist yet: Open shows one box and opens nothing.
        trigger(0, QStringLiteral("Open"));
        QCOMPARE(desktop_.boxes.size(), 1);
        QCOMPARE(desktop_.boxes.first().text,
                 QStringLiteral("The file is no longer where it was saved:\n") + saved);
        QVERIFY(desktop_.opened_files.isEmpty());

        // Once an empty file stands at the saved path, Open and Show in Folder pass it to the
        // desktop.
        QFile file(saved);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        trigger(0, QStringLiteral("Open"));
        trigger(0, QStringLiteral("Show in Folder"));
        trigger(1, QStringLiteral("Copy URL"));
        QCOMPARE(desktop_.opened_files, QStringList{saved});
        QCOMPARE(desktop_.shown_in_folder, QStringList{saved});
        QCOMPARE(desktop_.copied, QStringList{QStringLiteral("https://fail.example/2")});
        // The desktop now fails to open the file: the window shows a second box, of the copyable
        // kind, ending in the path.
        desktop_.browser_opens = false;
        trigger(0, QStringLiteral("Open"));
        QCOMPARE(desktop_.boxes.size(), 2);
        QVERIFY(desktop_.boxes.last().text.endsWith(saved));
        QCOMPARE(desktop_.boxes.last().kind, QStringLiteral("copyable"));
    }

    // The queue's progress reaches the task bar during a run and leaves it at the end; a user
    // looking at another window hears of the end once, and the request for attention goes once
    // the window is active again.
    void run_end_outside_the_window()
    {
        MyApp *app = make_app();
        const QString folder = dest(QStringLiteral("notice"));
        add_and_wait({QStringLiteral("https://ok.example/1"),
                      QStringLiteral("https://ok.example/2"),
                      QStringLiteral("https://fail.example/3")},
                     folder);
        // The window was never shown, so it is not active when the run ends.
        QVERIFY(!window_->isActiveWindow());
        app->start_btn->click();
        wait_for_run_end();
        // Exactly one notification, recorded as the pair 2 and 1 for this run of two tasks that
        // succeed and one that fails.
        QTRY_COMPARE(desktop_.notifications, (QList<QPair<int, int>>{{2, 1}}));
        QCOMPARE(desktop_.attention, QList<bool>{true});
        QVERIFY(!desktop_.queue_progress.isEmpty());
        // The last progress sent is empty, which takes the queue's progress off the task bar.
        QCOMPARE(desktop_.queue_progress.last(), std::optional<double>());
        // An empty optional compares below any value, so the maximum is the highest fraction
        // reported: after two completed tasks of three it is 2/3, and the failed third adds
        // nothing.
        const std::optional<double> most =
            *std::max_element(desktop_.queue_progress.cbegin(), desktop_.queue_progress.cend());
        QVERIFY(most && qAbs(*most - 2.0 / 3.0) < 1e-9);

        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // Activating the window withdraws the request for attention, recorded as false.
        QTRY_COMPARE(desktop_.attention, (QList<bool>{true, false}));

        // Watched to its end: nothing more is said outside the window.
        add_and_wait({QStringLiteral("https://ok.example/4")}, folder);
        app->start_btn->click();
        wait_for_run_end();
        // The second run ends with the window active: no second notification and no new attention
        // request.
        QCOMPARE(desktop_.notifications.size(), 1);
        QCOMPARE(desktop_.attention.size(), 2);
    }

    void remove_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("left");
        // Four rows, A to D, added in order; the values are row indexes to select.
        QTest::newRow("nothing selected")
            << QList<int>{} << QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s};
        QTest::newRow("one") << QList<int>{3} << QStringList{u"A"_s, u"B"_s, u"C"_s};
        // With rows 1, 2 and 3 selected only row 1, "B", goes: one press removes only the topmost
        // selected row.
        QTest::newRow("three: the topmost goes")
            << QList<int>{3, 1, 2} << QStringList{u"A"_s, u"C"_s, u"D"_s};
    }

    void remove()
    {
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, left);
        MyApp *app = make_app();
        add_and_wait({u"A"_s, u"B"_s, u"C"_s, u"D"_s}, dest(QStringLiteral("q")));
        for (int r : selected)
            app->queue_tree->topLevelItem(r)->setSelected(true);
        app->remove_btn->click();
        QCOMPARE(column(0), left);
        // No row stays selected after the removal.
        QVERIFY(app->queue_tree->selectedItems().isEmpty());
        QCOMPARE(app->queue_status_label->text(),
                 QStringLiteral("Queue: 0 / %1 completed").arg(left.size()));
        // The rows left are numbered again from 0.
        for (int r = 0; r < left.size(); ++r)
            QCOMPARE(MyApp::row_position(app->queue_tree->topLevelItem(r)), qsizetype(r));
        QVERIFY(desktop_.boxes.isEmpty());
    }

    void start_refused_data()
    {
        // ytdlp_there and ffmpeg_there false point the program at paths in a missing folder.
        QTest::addColumn<bool>("ytdlp_there");
        QTest::addColumn<bool>("ffmpeg_there");
        QTest::addColumn<bool>("with_task");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text"); // "{Y}" and "{F}" stand for the tool locations
        // The program keeps a copy of yt-dlp of its own, which Menu → Update yt-dlp fetches.
        QTest::addColumn<bool>("own_copy");
        // The box's own line, then where the program looked and how to get the tool.
        QTest::newRow("no yt-dlp") << false << true << true << u"error"_s
                                   << u"yt-dlp not found at:\n{Y}\n\nThe program looked for "
                                      "yt-dlp in its own folder, {A}, and then on the search "
                                      "path. Install the package \"yt-dlp\""_s
                                   << false;
        // With a folder for the program's own copy of yt-dlp, the message names that copy and
        // points to the menu instead of a package.
        QTest::newRow("no yt-dlp, the menu fetches it")
            << false << true << true << u"error"_s
            << u"yt-dlp not found at:\n{Y}\n\nThe program looked for yt-dlp in its own folder, "
               "{A}, then for the copy of yt-dlp it keeps itself, and then on the search path. "
               "Choose Menu \u2192 Update yt-dlp, then try again. The program need not be "
               "restarted."_s
            << true;
        QTest::newRow("no ffmpeg") << true << false << true << u"error"_s
                                   << u"FFmpeg not found at:\n{F}\n\nThe program looked for "
                                      "FFmpeg in its own folder, {A}, and then on the search "
                                      "path. Install the package \"ffmpeg\""_s
                                   << true;
        // Both tools present but no task: an info box, not an error.
        QTest::newRow("empty queue") << true << true << false << u"info"_s
                                     << u"Queue is empty. Add at least one URL."_s << false;
    }

    void start_refused()
    {
        QFETCH(bool, ytdlp_there);
        QFETCH(bool, ffmpeg_there);
        QFETCH(bool, with_task);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, own_copy);
        StartupValues v = values();
        // A path inside a folder that does not exist.
        if (!ytdlp_there)
            v.YT_DLP_PATH = dir_.filePath(QStringLiteral("missing/yt-dlp"));
        if (!ffmpeg_there)
            v.FFMPEG_PATH = dir_.filePath(QStringLiteral("missing/ffmpeg"));
        test::TestWindowSetup s = setup(v);
        // The own-copy folder is set only for the rows whose text mentions the program's own copy.
        if (own_copy)
            s.own_ytdlp.folder = dir_.filePath(QStringLiteral("own yt-dlp"));
        MyApp *app = make_app(s);
        if (with_task)
            add_and_wait({QStringLiteral("https://ok.example/")}, dest(QStringLiteral("q")));
        // Marks the log and the bar, so a refused Start is shown to leave both untouched.
        app->ytdlp_status_log->setPlainText(QStringLiteral("kept"));
        app->ytdlp_progress->set_percent(12.5);
        app->start_btn->click();
        // The placeholders become the paths this window was given.
        text.replace(QLatin1String("{Y}"), v.YT_DLP_PATH)
            .replace(QLatin1String("{F}"), v.FFMPEG_PATH)
            .replace(QLatin1String("{A}"), v.APP_DIR);
        QCOMPARE(desktop_.boxes.size(), 1);
        const Box box = desktop_.boxes.first();
        QCOMPARE(box.kind, kind);
        QCOMPARE(box.title,
                 kind == QLatin1String("error") ? QStringLiteral("Error") : QStringLiteral("Info"));
        // Where /etc/debian_version is absent, the expected text is cut before " Install the
        // package", so the package hint is not required; a text without the hint stays whole. The
        // check is a prefix, so anything after it is free.
        if (kind == QLatin1String("error") && !QFile::exists(QStringLiteral("/etc/debian_version")))
            text.truncate(text.indexOf(QLatin1String(" Install the package")) >= 0
                              ? text.indexOf(QLatin1String(" Install the package"))
                              : text.size());
        QVERIFY2(box.text.startsWith(text), qPrintable(box.text));
        QVERIFY(!app->queue()->running());
        QCOMPARE(status_log(), QStringLiteral("kept"));
        QCOMPARE(app->ytdlp_progress->percent(), 12.5);
    }

    // The tools are looked for anew at each Add and each Start: one installed while the window
    // is open is used at once, without a restart.
    void tools_installed_while_open_are_used()
    {
        // Held by value and captured by reference: locate_tools returns the current value at each
        // call, so changing tools.ytdlp later changes what the next Add and Start find.
        ToolPaths tools{dir_.filePath(QStringLiteral("missing/yt-dlp")), ffmpeg_};
        test::TestWindowSetup s = setup(values());
        s.locate_tools = [&tools] { return tools; };
        MyApp *app = make_app(s);
        add_and_wait({QStringLiteral("https://ok.example/1")}, dest(QStringLiteral("later")));
        app->start_btn->click();
        QCOMPARE(desktop_.boxes.size(), 1);
        // The first Start is refused with a box naming the missing yt-dlp.
        QVERIFY2(desktop_.boxes.first().text.startsWith(QStringLiteral("yt-dlp not found at:\n") +
                                                        tools.ytdlp),
                 qPrintable(desktop_.boxes.first().text));

        // The real fake tool now stands at the path the next lookup returns.
        tools.ytdlp = ytdlp_;
        add_and_wait({QStringLiteral("https://ok.example/2")}, dest(QStringLiteral("later")));
        app->start_btn->click();
        wait_for_run_end();
        QCOMPARE(desktop_.boxes.size(), 1);
        // The first add's probe got the missing path, the second the working one; the fake probe
        // answers either way.
        QCOMPARE(probe_->calls().first().first(), dir_.filePath(QStringLiteral("missing/yt-dlp")));
        QCOMPARE(probe_->calls().last().first(), ytdlp_);
        QVERIFY2(debug_log().startsWith(QStringLiteral("yt-dlp: ") + ytdlp_ + QLatin1Char('\n')),
                 qPrintable(debug_log()));
        // Both tasks complete, including the one added before the tool was found.
        QCOMPARE(app->queue_status_label->text(), QStringLiteral("Queue: 2 / 2 completed"));
    }

    // Recorded runs of the real yt-dlp replayed by a stand-in, through the real probe and the
    // runner: a failed probe marks its row with the reason, and the status log follows the
    // result line with the reason and what to do.
    void recorded_outcomes_data()
    {
        // Each row names a recording, the exit code the fake tool ends with, and the texts
        // expected from it.
        QTest::addColumn<QString>("recording"); // in tests/data/yt-dlp-errors
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("step");       // after the download
        QTest::addColumn<QString>("probe_step"); // after the probe, when it differs
        QTest::addColumn<QString>("key");        // yt-dlp's own line, which the probe's row tells
        // probe_step falls back to step when a row does not give one.
        const auto row = [](const char *recording, int code, const char *reason, const char *step,
                            const char *key, const char *probe_step = nullptr) {
            QTest::newRow(recording)
                << QString::fromUtf8(recording) << code << QString::fromUtf8(reason)
                << QString::fromUtf8(step) << QString::fromUtf8(probe_step ? probe_step : step)
                << QString::fromUtf8(key);
        };
        const char *gone = "There is no video at this address any more, or the address is wrong.";
        const char *check = "Open the address in a web browser to check it.";
        row("2023.03.04/http-404.txt", 1, gone, check,
            "ERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found (caused "
            "by <HTTPError 404: 'Not Found'>)");
        row("2026.08.19/http-404.txt", 1, gone, check,
            "ERROR: [generic] video: Unable to download webpage: HTTP Error 404: Not Found (caused "
            "by <HTTPError 404: Not Found>)");
        row("2026.08.19/disk-full.txt", 1, "The disk of the destination folder is full.",
            "Free some space there, or choose a folder on another disk.",
            "ERROR: unable to write data: [Errno 28] No space left on device");
        const char *cookies = "The cookies file is not in the cookies.txt (Netscape) format that "
                              "yt-dlp reads.";
        const char *export_again = "Export the cookies again in cookies.txt format and choose "
                                   "that file.";
        row("2023.03.04/cookies-json.txt", 1, cookies, export_again,
            "http.cookiejar.LoadError: Cookies file must be Netscape formatted, not JSON. See "
            "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp");
        // A browser's own cookie database, and any binary file.
        row("2023.03.04/cookies-sqlite.txt", 1, cookies, export_again,
            "UnicodeDecodeError: 'utf-8' codec can't decode byte 0x83 in position 3699: invalid "
            "start byte");
        row("2026.08.19/cookies-binary.txt", 1, cookies, export_again,
            "ERROR: 'utf-8' codec can't decode byte 0x80 in position 128: invalid start byte");
        row("2026.08.19-urllib/refused.txt", 1, "The site could not be reached.",
            "Check the internet connection and the address, then try again.",
            "ERROR: [generic] video: Unable to download webpage: [Errno 111] Connection refused "
            "(caused by TransportError('[Errno 111] Connection refused'))");
        // An update usually helps, and the stand-in says it is yt-dlp 2023.03.04: the run names
        // it and says how to update; the probe, which asks no version, keeps the general step.
        row("2023.03.04/media-403.txt", 1, "The site refused to send the video (HTTP error 403).",
            "This yt-dlp (2023.03.04) is older than 90 days; update it, or place the newest "
            "release file beside this program as yt-dlp.",
            "ERROR: unable to download video data: HTTP Error 403: Forbidden",
            "Try again later; if it keeps happening, choose Menu \u2192 Update yt-dlp, then try "
            "again.");
        // Exit 0, and a probe that answered: no mark; the result says what really happened.
        row("2026.08.19/ffmpeg-missing-merge.txt", 0,
            "FFmpeg was not found, so the video and the sound were saved as two separate files.",
            "Install FFmpeg, then download the video again.", "");
    }

    void recorded_outcomes()
    {
        QFETCH(QString, recording);
        QFETCH(int, code);
        QFETCH(QString, reason);
        QFETCH(QString, step);
        QFETCH(QString, probe_step);
        QFETCH(QString, key);
        QTemporaryDir tools;
        QVERIFY(tools.isValid());
        // The URL "replay:FILE:CODE" names the run: the probe gets its text on standard error,
        // the download as its whole output, and both end with its exit code.
        const QByteArray replay = QByteArrayLiteral(R"(#!/bin/sh
for a in "$@"; do last="$a"; done
case " $* " in
*" --list-impersonate-targets "*) exit 1 ;;
*" --version "*) echo 2023.03.04; exit 0 ;;
esac
run=${last#replay:}
file=")" ZELVO_TEST_DATA_DIR R"(/yt-dlp-errors/${run%:*}"
code=${run##*:}
case " $* " in
*" --skip-download "*)
    cat "$file" >&2
    [ "$code" = 0 ] && echo 'NA|NA|NA|NA|NA|mp4'
    exit "$code" ;;
esac
cat "$file"
exit "$code"
)");
        // The script fails the impersonation check and reports a fixed old version. It splits the
        // URL "replay:FILE:CODE" with shell expansion: ${run%:*} drops the last ":CODE" to name
        // the file, ${run##*:} keeps the code, so "replay:A/b.txt:1" replays A/b.txt with code 1.
        // With --skip-download the recording goes to standard error, and only for code 0 is one
        // line of fields ending in mp4 printed.
        QFile script(tools.filePath(QStringLiteral("yt-dlp")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(replay);
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        StartupValues v = values();
        v.YT_DLP_PATH = script.fileName();
        test::TestWindowSetup with_real_probe = setup(v);
        // The real probe_source replaces the fake probe, so the script is run for the probe too.
        with_real_probe.probe = &probe_source;
        MyApp *app = make_app(with_real_probe);

        const QString url = QStringLiteral("replay:%1:%2").arg(recording).arg(code);
        add_and_wait({url}, dest(QStringLiteral("replayed")));
        const QTreeWidgetItem *row = app->queue_tree->topLevelItem(0);
        QCOMPARE(row->text(0), url);
        // A probe that exits with 0 leaves the row waiting, with no reason added.
        if (code == 0) {
            QCOMPARE(row->toolTip(0), url + QStringLiteral("\nWaiting"));
        } else {
            QCOMPARE(row->text(1), QStringLiteral("Unknown"));
            // The probe's output reaches no log: its row tells yt-dlp's own line.
            QCOMPARE(row->toolTip(0), url + QStringLiteral("\nCould not read the source\n") +
                                          reason + QStringLiteral("\nyt-dlp said: ") + key +
                                          QStringLiteral("\nWhat to do: ") + probe_step);
            // A failed probe gives the row the ProbeFailed icon.
            QCOMPARE(row->icon(0).pixmap(16).toImage(),
                     task_state_icon(TaskState::ProbeFailed).pixmap(16).toImage());
        }

        app->start_btn->click();
        wait_for_run_end();
        const QString result_line =
            code == 0 ? QStringLiteral("\u2714 Download completed successfully.\n")
                      : QStringLiteral("\u274C Download failed with exit code %1.\n").arg(code);
        // For code 0 the separate-files line uses the recording's own paths, not the test's
        // folder.
        const QString saved =
            code == 0 ? QStringLiteral("Saved as separate files: /tmp/dl/manifest.f0.mp4, "
                                       "/tmp/dl/manifest.f2.m4a\n")
                      : QString();
        // The end of the status log: result line, the saved line for code 0, then the reason, the
        // step and the closing line.
        const QString lines = result_line + saved + reason + QStringLiteral("\nWhat to do: ") +
                              step + QStringLiteral("\n\nQueue finished.\n");
        QVERIFY2(status_log().endsWith(lines), qPrintable(status_log()));
        QVERIFY2(debug_log().contains(QStringLiteral("[INFO] Reason: ")), qPrintable(debug_log()));
        // After the run the tooltip carries the end state and the download's step, not the
        // probe's.
        QCOMPARE(
            row->toolTip(0),
            url + (code == 0 ? QStringLiteral("\nDone\n") + saved : QStringLiteral("\nFailed\n")) +
                reason + QStringLiteral("\nWhat to do: ") + step);
    }

    // Two tasks through the buttons: one succeeds, one fails; then a second Start runs them again.
    void whole_run()
    {
        MyApp *app = make_app();
        // A nested folder that does not exist before the run.
        const QString folder = dest(QStringLiteral("run/new/folder"));
        const QString ok = QStringLiteral("https://ok.example/v");
        const QString fail = QStringLiteral("https://fail.example/v");
        add_and_wait({ok, fail}, folder);
        // Old text in both logs, which each Start must clear.
        app->ytdlp_status_log->setPlainText(QStringLiteral("old text"));
        app->ytdlp_debug_log->setPlainText(QStringLiteral("old text"));

        // Two passes: the second Start runs the same two tasks again and must produce exactly the
        // same logs.
        for (int pass = 0; pass < 2; ++pass) {
            // A line of an earlier run still waiting in the channel when Start is pressed.
            app->queue()->channel()->post(
                {Update::Kind::StatusText, QStringLiteral("late line of an earlier run\n")});
            // An update posted just before Start stands for one left from an earlier run; neither
            // it nor the old text may appear once Start is pressed.
            app->start_btn->click();
            QVERIFY(!status_log().contains(QLatin1String("old text")));
            QVERIFY(!status_log().contains(QLatin1String("late line")));
            wait_for_run_end();
            QVERIFY(desktop_.boxes.isEmpty());
            const QString summary_ok = QStringLiteral("20.0 MB, mp4, 640x360");
            const QString summary_fail = QStringLiteral("22.0 MB, mp4, 640x360");
            const QString target = QStringLiteral("Original container, best resolution");
            // arg fills %1 to %6 in order; the folder, %3, appears five times.
            QCOMPARE(status_log(),
                     QStringLiteral("Starting download 1/2\nURL: %1\nDestination: %3\nSource: %4\n"
                                    "Target: %6\n\n\u2714 Download completed successfully.\n"
                                    "Saved as: %3/clip.mp4\n\n"
                                    "Starting download 2/2\nURL: %2\nDestination: %3\nSource: %5\n"
                                    "Target: %6\n\n\u274C Download failed with exit code 3.\n"
                                    "yt-dlp stopped with an error.\n"
                                    "What to do: Look in the Debug Log for yt-dlp's message, then "
                                    "try again.\n\n"
                                    "Queue finished.\n")
                         .arg(ok, fail, folder, summary_ok, summary_fail, target));
            // The block that opens each task's part of the debug log, before the URL.
            const QString head =
                QStringLiteral("yt-dlp: %1\nyt-dlp version: 2026.08.19 (older than 90 days)\n"
                               "FFmpeg: %2\nCMD: %1 --ffmpeg-location %2 "
                               "--impersonate Chrome-120 -o %3/%(title)s.%(ext)s "
                               "-f bestvideo+bestaudio/best -- ")
                    .arg(ytdlp_, ffmpeg_, folder);
            // The fake tool's carriage return between 42.5% and 100% shows in the debug log as a
            // line break.
            QCOMPARE(
                debug_log(),
                head + ok +
                    QStringLiteral("\n\n[download] Destination: clip.mp4\n[download]  42.5% of "
                                   "1.00MiB\n[download] 100% of 1.00MiB\n[INFO] yt-dlp finished "
                                   "with exit code 0.\n\n") +
                    head + fail +
                    QStringLiteral("\n\n[download]   7.5% of 1.00MiB\nERROR: unable to "
                                   "download\n[INFO] yt-dlp finished with exit code 3.\n"
                                   "[INFO] Reason: ERROR: unable to download\n\n"));
            // The bar keeps the last progress seen, 7.5 from the failed task.
            QCOMPARE(app->ytdlp_progress->percent(), 7.5);
            // The failed download does not count as completed.
            QCOMPARE(app->queue_status_label->text(), QStringLiteral("Queue: 1 / 2 completed"));
            // One completed task of two is 50 per cent.
            QCOMPARE(app->queue_progress->percent(), 50.0);
            // Each row tells how its task ended, with the file or the reason at hand.
            const QTreeWidgetItem *done = app->queue_tree->topLevelItem(0);
            const QTreeWidgetItem *failed = app->queue_tree->topLevelItem(1);
            QCOMPARE(done->text(0), ok);
            QCOMPARE(done->toolTip(0),
                     ok + QStringLiteral("\nDone\nSaved as: %1/clip.mp4").arg(folder));
            QCOMPARE(failed->toolTip(0),
                     fail + QStringLiteral("\nFailed\nyt-dlp stopped with an error.\nWhat to do: "
                                           "Look in the Debug Log for yt-dlp's message, then try "
                                           "again."));
            QCOMPARE(failed->data(0, Qt::AccessibleDescriptionRole).toString(),
                     QStringLiteral("Failed. yt-dlp stopped with an error. What to do: Look in the "
                                    "Debug Log for yt-dlp's message, then try again."));
            QVERIFY(!done->icon(0).isNull());
            QVERIFY(done->icon(0).pixmap(16).toImage() != failed->icon(0).pixmap(16).toImage());
            // No row stays bold once the run is over.
            QVERIFY(!done->font(0).bold());
        }
    }

    // Pause, Resume and Stop through the buttons on a download that hangs, with the other
    // buttons tried while it runs.
    void run_controls()
    {
        MyApp *app = make_app();
        const QString folder = dest(QStringLiteral("controls"));
        QDir(folder).removeRecursively();
        // Three tasks, the first of which hangs, so the later two never start before the stop.
        add_and_wait({QStringLiteral("https://hang.example/1"), QStringLiteral("https://x/2"),
                      QStringLiteral("https://y/3")},
                     folder);
        app->start_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(debug_log().contains(QLatin1String("Destination: long.mp4")),
                                 LONG_WAIT_MS);
        // The pid of the hanging child, read from the file it wrote.
        const qint64 pid = hanging_pid(folder);
        QVERIFY(pid > 0 && process_exists(pid));
        QCOMPARE(app->queue_status_label->text(), QStringLiteral("Queue: 0 / 3 completed"));
        // The row in hand stands out; the bar has the unfinished redraw's value.
        const QTreeWidgetItem *in_hand = app->queue_tree->topLevelItem(0);
        QTRY_COMPARE(in_hand->toolTip(0), QStringLiteral("https://hang.example/1\nDownloading"));
        QVERIFY(in_hand->font(0).bold());
        QVERIFY(!app->queue_tree->topLevelItem(1)->font(0).bold());
        // Progress printed without a line end still moves the bar to 12.5.
        QTRY_COMPARE(app->ytdlp_progress->percent(), 12.5);

        // A second Start while running, and removing the row in hand, are both refused, each with
        // its info box, in that order.
        app->start_btn->click();
        app->queue_tree->topLevelItem(0)->setSelected(true);
        app->remove_btn->click();
        QCOMPARE(desktop_.boxes,
                 (QList<Box>{
                     {QStringLiteral("info"), QStringLiteral("Info"),
                      QStringLiteral("Queue is already running.")},
                     {QStringLiteral("info"), QStringLiteral("Info"),
                      QStringLiteral("Cannot remove the item that is currently downloading.")}}));
        // The refused removal leaves all three rows.
        QCOMPARE(app->queue_tree->topLevelItemCount(), 3);
        QVERIFY(debug_log().contains(QLatin1String("Destination: long.mp4"))); // not cleared

        app->pause_btn->click();
        QTRY_VERIFY(status_log().endsWith(QStringLiteral("\u23F8 Paused current download.\n")));
        // 'T' is the state of a stopped process, so the pause reached the child.
        QTRY_COMPARE(process_state(pid), 'T');
        QTRY_COMPARE(app->queue_tree->topLevelItem(0)->toolTip(0),
                     QStringLiteral("https://hang.example/1\nPaused"));
        app->resume_btn->click();
        QTRY_VERIFY(status_log().endsWith(QStringLiteral("\u25B6 Resumed current download.\n")));
        // After Resume the child is no longer stopped.
        QTRY_VERIFY(process_state(pid) != 'T');

        app->pause_btn->click();
        // The log then ends with the pause line, both stop lines and NEXT_AFTER_IT before the
        // closing line.
        app->stop_btn->click(); // a paused child is ended as well
        wait_for_run_end();
        QVERIFY(status_log().endsWith(QStringLiteral("\u23F8 Paused current download.\n"
                                                     "\u23F9 Stop requested for current download.\n"
                                                     "\u23F9 Queue stop requested. Stopping.\n\n") +
                                      NEXT_AFTER_IT + QStringLiteral("Queue finished.\n")));
        // The child is gone after the run ends.
        QVERIFY(!process_exists(pid));
        // The stop ends the queue: the second task never starts.
        QVERIFY(!status_log().contains(QLatin1String("Starting download 2/3")));
        // The line the tool never ended gets its end before the result.
        QVERIFY2(
            debug_log().endsWith(QStringLiteral("[download]  12.5% of 1.00MiB ETA 00:29\n"
                                                "[INFO] yt-dlp finished with exit code -15.\n\n")),
            qPrintable(debug_log()));
        QCOMPARE(app->queue_tree->topLevelItem(0)->toolTip(0),
                 QStringLiteral("https://hang.example/1\nStopped\n") + STOPPED_ROW);
        QVERIFY(!app->queue_tree->topLevelItem(0)->font(0).bold());
        // The stopped download does not count as completed.
        QCOMPARE(app->queue_status_label->text(), QStringLiteral("Queue: 0 / 3 completed"));
        // The stopped task is not counted, so the queue's bar stays at 0.
        QCOMPARE(app->queue_progress->percent(), 0.0);
        // The bar keeps a fraction of a per cent rather than rounding it away.
        app->queue_progress->set_percent(100.0 / 3);
        // 100/3 is kept as 33.333… per cent while value() reads 3333, so the integer value holds
        // hundredths of a per cent.
        QVERIFY(qAbs(app->queue_progress->percent() - 100.0 / 3) < 1e-9);
        QCOMPARE(app->queue_progress->value(), 3333);

        // With no run, Stop and Pause add nothing; the log still ends with its closing line.
        app->stop_btn->click(); // no run: nothing happens
        app->pause_btn->click();
        QTest::qWait(50);
        QVERIFY(status_log().endsWith(QLatin1String("Queue finished.\n")));
    }

    void controls_without_facility()
    {
        // A window without process control: Pause and Resume are disabled.
        MyApp *app = make_app(setup(values(), false));
        const QString folder = dest(QStringLiteral("nofacility"));
        QDir(folder).removeRecursively();
        add_and_wait({QStringLiteral("https://hang.example/1")}, folder);
        app->start_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(debug_log().contains(QLatin1String("Destination: long.mp4")),
                                 LONG_WAIT_MS);
        const qint64 pid = hanging_pid(folder);
        app->pause_btn->click(); // disabled: does nothing
        // Calling pause_current directly refuses as well, so not only the disabled button keeps
        // the child running.
        app->pause_current();    // and the operation refuses too
        QTest::qWait(50);
        QVERIFY(process_state(pid) != 'T');
        app->stop_btn->click();
        wait_for_run_end();
        // Stop still works without process control; the log ends with NEXT_FROM_THE_TOP instead of
        // NEXT_AFTER_IT.
        QVERIFY(status_log().endsWith(QStringLiteral("\u23F9 Stop requested for current download.\n"
                                                     "\u23F9 Queue stop requested. Stopping.\n\n") +
                                      NEXT_FROM_THE_TOP + QStringLiteral("Queue finished.\n")));
        QVERIFY(!process_exists(pid));
    }

    // What a stop leaves and what comes next, at their places in the status log and in the
    // rows: the kept ".part" and the next Start after the stop lines, the task added meanwhile
    // after "Queue finished.", a missing cookies file at the task's start, and a file that was
    // already there after the success line.
    void what_is_left_and_what_comes_next()
    {
        MyApp *app = make_app();
        const QString folder = dest(QStringLiteral("left"));
        QDir(folder).removeRecursively();
        const QString part = QStringLiteral("https://part.example/1");
        const QString there = QStringLiteral("https://there.example/2");
        const QString added = QStringLiteral("https://there.example/3");
        // A cookies path that does not exist, given only to the first task; the entry is cleared
        // before the second add.
        const QString no_cookies = dest(QStringLiteral("no such cookies.txt"));
        app->cookies_entry->setText(no_cookies);
        add_and_wait({part}, folder);
        app->cookies_entry->clear();
        add_and_wait({there}, folder);
        // Builds a task's opening lines from its row's cells: URL, destination, source and target.
        const auto start_block = [&](int position, int total, int row) {
            const QTreeWidgetItem *item = app->queue_tree->topLevelItem(row);
            return QStringLiteral("Starting download %1/%2\nURL: %3\nDestination: %4\nSource: %5\n"
                                  "Target: %6\n\n")
                .arg(position)
                .arg(total)
                .arg(item->text(0), item->text(3), item->text(1), item->text(2));
        };
        const QString first_block = start_block(1, 2, 0);

        app->start_btn->click();
        // Waits until the part download has reported its 40 per cent, in the log or on the bar.
        QTRY_VERIFY_WITH_TIMEOUT(debug_log().contains(QLatin1String("40.0%")) ||
                                     app->ytdlp_progress->percent() == 40.0,
                                 LONG_WAIT_MS);
        // Added while the run goes on, so its tooltip says the next Start downloads it.
        add_and_wait({added}, folder);
        const QTreeWidgetItem *added_row = app->queue_tree->topLevelItem(2);
        QCOMPARE(added_row->toolTip(0),
                 added + QStringLiteral("\nWaiting\nAdded during a run; the next Start Queue "
                                        "downloads it."));
        app->stop_btn->click();
        const QString waiting = QStringLiteral(
            "1 video added during this run is still waiting; Start Queue downloads it.\n");
        // The run ends with the line about the one task still waiting.
        QTRY_VERIFY_WITH_TIMEOUT(!app->queue()->running() && status_log().endsWith(waiting),
                                 LONG_WAIT_MS);
        // The path as the log writes it, with the platform's separators.
        const QString part_file =
            QDir::toNativeSeparators(folder + QStringLiteral("/clip.mp4.part"));
        const QString kept = QStringLiteral("The unfinished download is kept as %1; it continues "
                                            "from there the next time this video is "
                                            "downloaded.")
                                 .arg(part_file);
        // The whole log of the stopped run: start block, the missing-cookies line, both stop
        // lines, the kept part file, NEXT_AFTER_IT, the closing line and the waiting line.
        QCOMPARE(status_log(),
                 first_block +
                     QStringLiteral("The cookies file %1 does not exist; the download goes on "
                                    "without it.\n")
                         .arg(no_cookies) +
                     QStringLiteral("\u23F9 Stop requested for current download.\n"
                                    "\u23F9 Queue stop requested. Stopping.\n\n") +
                     kept + u'\n' + NEXT_AFTER_IT + QStringLiteral("Queue finished.\n") + waiting);
        // The part file is still on disk after the stop.
        QVERIFY(QFileInfo::exists(part_file));
        const QTreeWidgetItem *stopped = app->queue_tree->topLevelItem(0);
        QCOMPARE(stopped->toolTip(0),
                 part + QStringLiteral("\nStopped\n") + kept + u'\n' + STOPPED_ROW);
        QCOMPARE(stopped->data(0, Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("Stopped. ") + kept + u' ' + STOPPED_ROW);
        QCOMPARE(added_row->toolTip(0),
                 added + QStringLiteral("\nWaiting\nAdded during a run; the next Start Queue "
                                        "downloads it."));

        // As the lines said: the next Start goes on after the stopped video and takes the one
        // added meanwhile; a file already there is a success and reads as one.
        app->start_btn->click();
        // The next Start goes on after the stopped task: positions 2 and 3 of 3, the second being
        // the task added meanwhile.
        wait_for_run_end();
        const QString found =
            QStringLiteral("\u2714 Download completed successfully.\nThe file "
                           "was already in the destination folder, so nothing "
                           "new was downloaded: %1\n\n")
                .arg(QDir::toNativeSeparators(folder + QStringLiteral("/clip.mp4")));
        // Both later tasks find clip.mp4 already there and count as successes.
        QCOMPARE(status_log(), start_block(2, 3, 1) + found + start_block(3, 3, 2) + found +
                                   QStringLiteral("Queue finished.\n"));
        // section(u'\n', 1, 1) takes the second line of found, the sentence about the file already
        // being there.
        QCOMPARE(app->queue_tree->topLevelItem(1)->toolTip(0),
                 there + QStringLiteral("\nDone\n") + found.section(u'\n', 1, 1));
        // The stopped row keeps its tooltip through the next run.
        QCOMPARE(stopped->toolTip(0),
                 part + QStringLiteral("\nStopped\n") + kept + u'\n' + STOPPED_ROW);
    }

    // Closing the window or choosing Exit, during a paused download or a hanging probe, ends
    // the event loop; destroying the window as main does ends the child and the probe at once.
    void ending_the_program_data()
    {
        QTest::addColumn<bool>("during_run");
        QTest::addColumn<bool>("by_exit");
        QTest::newRow("window closed during a run") << true << false;
        QTest::newRow("Exit during a run") << true << true;
        QTest::newRow("window closed during a probe") << false << false;
        QTest::newRow("Exit during a probe") << false << true;
    }

    void ending_the_program()
    {
        QFETCH(bool, during_run);
        QFETCH(bool, by_exit);
        MyApp *app = make_app();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // Stays 0 in the probe case, where no child is checked.
        qint64 pid = 0;
        if (during_run) {
            const QString folder = dest(QStringLiteral("ending"));
            QDir(folder).removeRecursively();
            add_and_wait({QStringLiteral("https://hang.example/1")}, folder);
            app->start_btn->click();
            QTRY_VERIFY_WITH_TIMEOUT(debug_log().contains(QLatin1String("Destination: long.mp4")),
                                     LONG_WAIT_MS);
            pid = hanging_pid(folder);
            app->pause_btn->click();
            QTRY_COMPARE(process_state(pid), 'T');
        } else {
            const QString url = QStringLiteral("https://hangs.example/");
            // Held so the probe is still at work when the program ends.
            probe_->hold(url);
            add(url, dest(QStringLiteral("q")));
            QTRY_COMPARE(probe_->calls().size(), 1);
        }
        // Looks for the action named "Exit" among the window's children.
        QAction *exit = nullptr;
        for (QAction *action : window_->findChildren<QAction *>())
            if (action->text() == QLatin1String("Exit"))
                exit = action;
        QVERIFY(exit);

        // On only around exec, so closing the window ends the event loop; turned off again before
        // the next test.
        QApplication::setQuitOnLastWindowClosed(true);
        // Runs once exec has started, so the close or Exit happens inside the loop.
        QTimer::singleShot(0, window_.get(), [this, exit, by_exit] {
            if (by_exit)
                exit->trigger();
            else
                window_->close();
        });
        // Returns once either the close or Exit has ended the loop.
        QApplication::exec();
        QApplication::setQuitOnLastWindowClosed(false);
        // Destroying the window ends the child and cancels the probe before the checks.
        window_.reset();
        if (during_run)
            QVERIFY(!process_exists(pid));
        else
            QCOMPARE(probe_->cancelled(), 1);
    }

    void pickers_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("after");
        QTest::newRow("file chosen")
            << false << u"typed"_s << u"/x/cookies.txt"_s << u"/x/cookies.txt"_s;
        // An empty pick is a cancel: the entry keeps what it held, empty or not.
        QTest::newRow("file cancelled") << false << u"typed"_s << u""_s << u"typed"_s;
        QTest::newRow("file cancelled, empty entry") << false << u""_s << u""_s << u""_s;
        QTest::newRow("folder chosen") << true << u"/home/u/Videos"_s << u"/mnt/v"_s << u"/mnt/v"_s;
        QTest::newRow("folder cancelled")
            << true << u"/home/u/Videos"_s << u""_s << u"/home/u/Videos"_s;
    }

    void pickers()
    {
        QFETCH(bool, folder);
        QFETCH(QString, before);
        QFETCH(QString, picked);
        QFETCH(QString, after);
        MyApp *app = make_app();
        QLineEdit *entry = folder ? app->dest_entry : app->cookies_entry;
        entry->setText(before);
        // The path the recorded desktop's picker returns.
        desktop_.picked = picked;
        (folder ? app->dest_browse_btn : app->cookies_browse_btn)->click();
        QCOMPARE(entry->text(), after);
        // One picker call, with the title for the file or the folder.
        QCOMPARE(desktop_.picker_calls,
                 QStringList{folder ? QStringLiteral("Select destination folder")
                                    : QStringLiteral("Select cookies file")});
        // The cookies picker offers a single filter, "All files", matching "*.*".
        if (!folder)
            QCOMPARE(desktop_.file_filters,
                     (QList<QPair<QString, QString>>{
                         {QStringLiteral("All files"), QStringLiteral("*.*")}}));
    }

    // Tab walks the form as it reads, top to bottom and left to right, Shift+Tab walks it back;
    // Tab in a log moves on rather than being typed.
    void tab_order()
    {
        MyApp *app = make_app();
        window_->show();
        // The window must be active for key clicks to move focus.
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // The order ends with the URL entry again: Tab from the debug log goes back to the start.
        const QList<QWidget *> order = {
            app->url_entry,       app->cookies_entry, app->cookies_browse_btn, app->dest_entry,
            app->dest_browse_btn, app->format_combo,  app->ytdlp_res_combo,    app->queue_tree,
            app->add_btn,         app->remove_btn,    app->start_btn,          app->pause_btn,
            app->resume_btn,      app->stop_btn,      app->ytdlp_status_log,   app->ytdlp_debug_log,
            app->url_entry};
        app->url_entry->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), app->url_entry);
        // Records the focus widget after each Tab.
        QList<QWidget *> forward = {QApplication::focusWidget()};
        for (qsizetype k = 1; k < order.size(); ++k) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << QApplication::focusWidget();
        }
        QCOMPARE(forward, order);

        // Starts where the forward walk ended and walks back; reversed, it must match the same
        // order.
        QList<QWidget *> backward = {QApplication::focusWidget()};
        for (qsizetype k = 1; k < order.size(); ++k) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            backward << QApplication::focusWidget();
        }
        std::reverse(backward.begin(), backward.end());
        QCOMPARE(backward, order);
        // Both logs are still empty, so Tab was never typed into them.
        QVERIFY(app->ytdlp_status_log->toPlainText().isEmpty());
        QVERIFY(app->ytdlp_debug_log->toPlainText().isEmpty());
    }

    // The whole form works from the keyboard alone, through the platform's own keys: typing,
    // Tab, the arrow keys in lists and the table, Space on buttons. The form binds none itself.
    void keyboard_alone()
    {
        MyApp *app = make_app();
        window_->show();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // Presses Tab at most 20 times and reports whether the target got the focus.
        const auto tab_to = [](QWidget *target) {
            for (int k = 0; k < 20 && QApplication::focusWidget() != target; ++k)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            return QApplication::focusWidget() == target;
        };
        app->url_entry->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), app->url_entry);

        // Ctrl+A selects the URL entry's text first, so typing replaces the previous URL.
        const auto add_by_keys = [&](const QString &url) {
            QVERIFY(tab_to(app->url_entry));
            QTest::keyClick(app->url_entry, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(app->url_entry, url);
            QVERIFY(tab_to(app->add_btn));
            QTest::keyClick(app->add_btn, Qt::Key_Space);
            QTRY_VERIFY(app->pending_probes() == 0);
        };

        desktop_.picked = QStringLiteral("/k/cookies.txt");
        QVERIFY(tab_to(app->cookies_browse_btn));
        QTest::keyClick(app->cookies_browse_btn, Qt::Key_Space);
        QCOMPARE(app->cookies_entry->text(), QStringLiteral("/k/cookies.txt"));
        desktop_.picked = dest(QStringLiteral("keys"));
        QVERIFY(tab_to(app->dest_browse_btn));
        QTest::keyClick(app->dest_browse_btn, Qt::Key_Space);
        QCOMPARE(app->dest_entry->text(), dest(QStringLiteral("keys")));
        QVERIFY(tab_to(app->format_combo));
        // One Down picks index 1, "MP4 (recode)"; two Downs on the resolution list pick index 2,
        // "720p".
        QTest::keyClick(app->format_combo, Qt::Key_Down);
        QVERIFY(tab_to(app->ytdlp_res_combo));
        QTest::keyClick(app->ytdlp_res_combo, Qt::Key_Down);
        QTest::keyClick(app->ytdlp_res_combo, Qt::Key_Down);
        QCOMPARE(app->format_var(), QStringLiteral("MP4 (recode)"));
        QCOMPARE(app->ytdlp_res_var(), QStringLiteral("720p"));

        add_by_keys(QStringLiteral("https://a.example/first"));
        add_by_keys(QStringLiteral("https://b.example/second"));
        QCOMPARE(column(0), (QStringList{QStringLiteral("https://a.example/first"),
                                         QStringLiteral("https://b.example/second")}));
        QCOMPARE(column(2), QStringList(2, QStringLiteral("mp4, 720p")));
        // The first task got the cookies file picked through the keyboard.
        QCOMPARE(app->queue()->tasks().first().cookies, QStringLiteral("/k/cookies.txt"));

        // Down picks the first row, Down again the second; Remove Selected takes that one.
        QVERIFY(tab_to(app->queue_tree));
        // The first Down selects row 0, the second row 1.
        QTest::keyClick(app->queue_tree, Qt::Key_Down);
        QTest::keyClick(app->queue_tree, Qt::Key_Down);
        QVERIFY(tab_to(app->remove_btn));
        QTest::keyClick(app->remove_btn, Qt::Key_Space);
        QCOMPARE(column(0), QStringList{QStringLiteral("https://a.example/first")});
        QVERIFY(desktop_.boxes.isEmpty());

        // Alt alone reaches the menu bar (the style's keyboard navigation, no mnemonic); Down
        // opens "Menu" on its first entry, Return chooses it.
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Alt, Qt::AltModifier);
        // After releasing Alt the menu bar has the focus with its only entry active.
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Alt);
        QCOMPARE(QApplication::focusWidget(), app->menu);
        QVERIFY(app->menu->activeAction());
        QCOMPARE(app->menu->activeAction()->text(), QStringLiteral("Menu"));
        QTest::keyClick(app->menu, Qt::Key_Down);
        QMenu *cascade = app->menu->activeAction()->menu();
        // Down opens the entry's menu on its first action.
        QTRY_VERIFY(cascade->isVisible());
        QTest::keyClick(cascade, Qt::Key_Return);
        // Choosing that action opens the program's help page through the desktop, recorded in
        // urls.
        QCOMPARE(desktop_.urls, QList<QUrl>{QUrl(QStringLiteral("https://127.0.0.1:1/help/"))});
    }

    // A flood of posted lines reaches each log in one edit per batch, the bar once per batch.
    void flood_is_applied_per_batch()
    {
        MyApp *app = make_app();
        // Each contentsChange is one edit of a log's document.
        QSignalSpy debug_edits(app->ytdlp_debug_log->document(), &QTextDocument::contentsChange);
        QSignalSpy status_edits(app->ytdlp_status_log->document(), &QTextDocument::contentsChange);
        QSignalSpy bar_moves(app->ytdlp_progress, &QProgressBar::valueChanged);
        QList<Update> flood;
        QString expected;
        // 1500 debug lines and as many bar values, with status lines at i = 0, 500 and 1000.
        for (int i = 0; i < 1500; ++i) {
            const QString line = QStringLiteral("[download] %1.0% of 1.00MiB\n").arg(i % 100);
            expected += line;
            flood.append({Update::Kind::DebugText, line});
            flood.append({Update::Kind::Bar, {}, double(i % 100)});
            if (i % 500 == 0)
                flood.append({Update::Kind::StatusText, QStringLiteral("s%1\n").arg(i)});
        }
        // The last bar value, 63.25, is the one that must show.
        flood.append({Update::Kind::Bar, {}, 63.25});
        app->queue()->channel()->post(flood);
        // flush delivers everything posted at once, as one batch.
        app->queue()->channel()->flush();
        QCOMPARE(debug_log(), expected);
        QCOMPARE(status_log(), QStringLiteral("s0\ns500\ns1000\n"));
        // One edit per log and a single change of the bar's value for the whole batch.
        QCOMPARE(debug_edits.size(), 1);
        QCOMPARE(status_edits.size(), 1);
        QCOMPARE(bar_moves.size(), 1);
        QCOMPARE(app->ytdlp_progress->percent(), 63.25);
        QScrollBar *scroll = app->ytdlp_debug_log->verticalScrollBar();
        // The debug log ends scrolled to its last line.
        QVERIFY(scroll->maximum() > 0);
        QCOMPARE(scroll->value(), scroll->maximum());
    }

    void queue_scroll_is_linked()
    {
        MyApp *app = make_app();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QStringList urls;
        // 40 rows, so the table's own scroll bar gets a range.
        for (int i = 0; i < 40; ++i)
            urls << QStringLiteral("u%1").arg(i);
        add_and_wait(urls, dest(QStringLiteral("q")));
        QScrollBar *inner = app->queue_tree->verticalScrollBar();
        QTRY_VERIFY(inner->maximum() > 0);
        // The outer scroll bar takes the table's own range.
        QCOMPARE(app->queue_scroll->maximum(), inner->maximum());
        // Moving the outer bar moves the table's bar to the same value.
        app->queue_scroll->setValue(5);
        QCOMPARE(inner->value(), 5);
        app->queue_tree->scrollToItem(app->queue_tree->topLevelItem(39));
        // Scrolling the table to its last row moves the outer bar along.
        QCOMPARE(app->queue_scroll->value(), inner->maximum());
    }
};

// Creates the QApplication and runs each private slot in turn, with init and cleanup around every
// test function.
QTEST_MAIN(TestMyApp)
#include "test_my_app.moc"
