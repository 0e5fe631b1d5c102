// The scenarios through the real window on the offscreen platform: the form is filled in and the
// buttons are clicked; the texts are read back from the widgets.

#include "e2e/e2e_scenarios.h"

#include "base/tool_lookup.h"
#include "gui/my_app.h"
#include "gui/widgets.h"
#include "process/process_control.h"
#include "support/recording_desktop.h"
#include "support/test_window.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace zelvo::e2e {

namespace {

class WindowDriver : public Driver {
public:
    // Drives a test window built over a recording desktop: it fills the form, clicks the buttons
    // and reads the widgets back, and treats every box the desktop records as a failure.
    explicit WindowDriver(const RealTools &tools)
    {
        test::TestWindowSetup setup;
        // The program's folder holds a link named "yt-dlp" to the tool under test, and the
        // program's own rule finds it there.
        setup.values = test::test_values(
            tools.app_dir, tool_location(tools.app_dir, QStringLiteral("yt-dlp"), false),
            tools.ffmpeg);
        setup.control = system_process_control();
        test::TestWindow window = test::make_test_window(desktop_, setup);
        // The root is released from the TestWindow, which ends with the constructor, so this
        // driver owns it and deletes it in the destructor.
        window_ = window.root.release();
        app_ = window.app;
        window_->show();
        // Each change of the bar appends its percentage, so bars_ keeps the whole history of the
        // bar; start resets it.
        QObject::connect(app_->ytdlp_progress, &QProgressBar::valueChanged, app_,
                         [this] { bars_ << app_->ytdlp_progress->percent(); });
    }
    ~WindowDriver() override { delete window_; }

    void add(const TaskSpec &task) override { add_all({task}); }
    // Clicks Add once per task without waiting, so several probes can run at once; the rows
    // counted first set the target, e.g. 2 rows and 3 tasks wait for 5 rows and no pending probe,
    // for up to 120 seconds.
    void add_all(const QList<TaskSpec> &tasks) override
    {
        const int rows = app_->queue_tree->topLevelItemCount();
        for (const TaskSpec &task : tasks) {
            app_->url_entry->setText(task.url);
            app_->dest_entry->setText(task.dest);
            app_->format_combo->setCurrentIndex(app_->format_combo->findText(task.format));
            app_->ytdlp_res_combo->setCurrentIndex(app_->ytdlp_res_combo->findText(task.res));
            // findText gives -1 for a text the combo lacks, which clears the choice, so these
            // checks fail at once instead of adding a task with the wrong format or resolution.
            QCOMPARE(app_->format_var(), task.format);
            QCOMPARE(app_->ytdlp_res_var(), task.res);
            app_->add_btn->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(app_->pending_probes() == 0 &&
                                     app_->queue_tree->topLevelItemCount() == rows + tasks.size(),
                                 120'000);
        // Any box shown while adding fails the test and prints every box's text.
        QVERIFY2(desktop_.boxes.isEmpty(),
                 qPrintable(desktop_.box_texts().join(QLatin1Char('\n'))));
    }
    QString source_column(int row) const override { return cell(row, 1); }
    QString target_column(int row) const override { return cell(row, 2); }
    QString destination_column(int row) const override { return cell(row, 3); }

    bool start() override
    {
        app_->start_btn->click();
        // The history starts over from the value the bar shows right after the click.
        bars_ = {app_->ytdlp_progress->percent()};
        if (!desktop_.boxes.isEmpty())
            qWarning().noquote() << desktop_.box_texts().join(QLatin1Char('\n'));
        // A start that showed a box counts as failed even if the queue is running.
        return desktop_.boxes.isEmpty() && app_->queue()->running();
    }
    void pause() override { app_->pause_btn->click(); }
    void resume() override { app_->resume_btn->click(); }
    void stop() override { app_->stop_btn->click(); }
    bool running() const override { return app_->queue()->running(); }
    QString status_log() const override { return app_->ytdlp_status_log->toPlainText(); }
    QString debug_log() const override { return app_->ytdlp_debug_log->toPlainText(); }
    QString queue_status() const override { return app_->queue_status_label->text(); }
    QList<double> bar_values() const override { return bars_; }
    bool bar_busy() const override { return app_->ytdlp_progress->busy(); }
    QString row_tooltip(int row) const override
    {
        const QTreeWidgetItem *item = app_->queue_tree->topLevelItem(row);
        // A missing row gives a marked text, so a comparison fails with a readable value.
        return item ? item->toolTip(0) : QStringLiteral("<no row %1>").arg(row);
    }

private:
    QString cell(int row, int column) const
    {
        const QTreeWidgetItem *item = app_->queue_tree->topLevelItem(row);
        return item ? item->text(column) : QStringLiteral("<no row %1>").arg(row);
    }

    // No box may appear during a scenario; each one is kept so that the test can say which.
    test::RecordingDesktop desktop_;
    QMainWindow *window_ = nullptr;
    MyApp *app_ = nullptr;
    QList<double> bars_;
};

} // namespace

std::unique_ptr<Driver> make_driver(const RealTools &tools)
{
    return std::make_unique<WindowDriver>(tools);
}

} // namespace zelvo::e2e

// The scenarios' ScenarioTest runs here, with its driver made by make_driver above.
QTEST_MAIN(zelvo::e2e::ScenarioTest)
