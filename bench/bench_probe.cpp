// Probe: from Add to Queue to the new row painted in the queue table, with a fake yt-dlp that
// answers at once, against the same probe run alone on the calling thread. Also the longest
// stall of the event loop while the window's probes run.

#include "common/bench_common.h"
#include "common/bench_window.h"

#include "ytdlp/summaries.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTreeWidget>

using namespace zelvo;
using namespace zelvo::bench;

namespace {

// Only writes the reason to stderr; each caller returns 1 right after.
void fail(const QString &why)
{
    QTextStream(stderr) << "bench_probe: " << why << '\n';
}

// Quits `loop` at the first paint of the table's rows once it holds more than `rows_before`.
class RowPainted : public QObject {
public:
    // main sets the table and the loop once, and resets rows_before and painted_ns before each
    // add; painted_ns of 0 means no paint has been seen yet.
    QTreeWidget *table = nullptr;
    QEventLoop *loop = nullptr;
    int rows_before = 0;
    qint64 painted_ns = 0;

protected:
    // Filters the table's viewport, where its rows are drawn. Only the first paint after the row
    // count rises is recorded; the quit is queued so that paint finishes before the loop returns,
    // and false lets every paint go on.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && painted_ns == 0 &&
            table->topLevelItemCount() > rows_before) {
            painted_ns = monotonic_ns();
            QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // Set before QApplication is built, because the platform plugin is chosen then; a value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Add to Queue through the window against the probe run alone."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("adds"), QStringLiteral("Samples of each (median)."),
                      QStringLiteral("n"), QStringLiteral("30")});
    parser.process(app);
    // At least 1, so the medians and maxima below always have a sample to read.
    const int adds = std::max(1, parser.value(QStringLiteral("adds")).toInt());

    QTemporaryDir dest;
    const QString fake = bench_tool(QStringLiteral("bench_fake_ytdlp_probe"));
    const QString url = QStringLiteral("https://example.invalid/watch?v=probe");
    WindowSetup setup;
    setup.ytdlp = fake;
    // The same fake serves as ffmpeg, so both tool paths point to a file that exists.
    setup.ffmpeg = fake;
    setup.app_dir = bench_bin_dir();
    // The window's calls to the site go to a local port nothing listens on.
    setup.site_base_url = QStringLiteral("https://127.0.0.1:%1").arg(closed_local_port());
    setup.invocation_path = QCoreApplication::applicationFilePath();
    auto w = make_window(setup);
    MyApp *my_app = w->app;
    if (!dest.isValid() || !show_and_wait_exposed(w->root.get())) {
        fail(QStringLiteral("no window or no temporary folder"));
        return 1;
    }
    my_app->url_entry->setText(url);
    my_app->dest_entry->setText(dest.path());

    // The answer the fake is checked against, both from the probe run alone and in the text of the
    // new row's second column.
    const SourceInfo expected{1000, 640, 360, QStringLiteral("mp4")};
    const QString expected_summary = build_source_summary(expected);

    QEventLoop loop;
    RowPainted row_painted;
    row_painted.table = my_app->queue_tree;
    row_painted.loop = &loop;
    // On the viewport, not on the tree itself, because that is the widget that receives the paints
    // of the rows.
    my_app->queue_tree->viewport()->installEventFilter(&row_painted);

    std::vector<double> direct_ms, window_ms;
    double longest_stall = 0;
    Heartbeat heartbeat;
    // One unmeasured round first: the first start of a child loads more than the later ones.
    for (int i = -1; i < adds; ++i) {
        QElapsedTimer clock;
        clock.start();
        // The probe alone runs on the calling thread, with no window involved; its time is the
        // baseline for the window's overhead.
        const std::optional<SourceInfo> info = probe_ytdlp_info(fake, url, QString());
        const double direct = double(clock.nsecsElapsed()) / 1e6;
        if (info != expected) {
            fail(QStringLiteral("the probe run alone gave no or a wrong answer"));
            return 1;
        }

        // The new row is expected at index `rows`, so the count before the click is both the
        // filter's threshold and the index read afterwards.
        const int rows = my_app->queue_tree->topLevelItemCount();
        row_painted.rows_before = rows;
        row_painted.painted_ns = 0;
        heartbeat.start();
        // monotonic_ns is the clock the filter also uses, so painted_ns minus pressed_ns spans
        // click to first paint of the new row.
        const qint64 pressed_ns = monotonic_ns();
        my_app->add_btn->click();
        const bool shown = run_until_quit(loop, 30'000);
        heartbeat.stop();
        if (!shown) {
            // Adds are counted from 1 and include the warm-up round, hence i + 2.
            fail(QStringLiteral("the row of add %1 was never painted").arg(i + 2));
            return 1;
        }
        const QTreeWidgetItem *added = my_app->queue_tree->topLevelItem(rows);
        if (!added || added->text(1) != expected_summary || !w->desktop.boxes.isEmpty()) {
            fail(QStringLiteral("add %1 showed \"%2\" instead of \"%3\"; boxes: %4")
                     .arg(i + 2)
                     .arg(added ? added->text(1) : QString(), expected_summary,
                          w->desktop.box_texts().join(QStringLiteral("; "))));
            return 1;
        }
        // The warm-up round is checked like the others but not recorded.
        if (i < 0)
            continue;
        direct_ms.push_back(direct);
        window_ms.push_back(double(row_painted.painted_ns - pressed_ns) / 1e6);
        // The stall figure is the worst gap over all measured adds, not a median.
        longest_stall = std::max(longest_stall, heartbeat.longest_gap_ms());
    }

    const double direct = median(direct_ms);
    const double through_window = median(window_ms);
    Table table({QStringLiteral("probe"), QStringLiteral("median ms"), QStringLiteral("max ms")});
    table.add_row({QStringLiteral("alone (probe_ytdlp_info)"), fixed(direct, 2),
                   fixed(*std::max_element(direct_ms.begin(), direct_ms.end()), 2)});
    table.add_row({QStringLiteral("Add to Queue -> row painted"), fixed(through_window, 2),
                   fixed(*std::max_element(window_ms.begin(), window_ms.end()), 2)});
    QTextStream out(stdout);
    out << "Probe, median of " << adds << " adds; the fake yt-dlp answers at once\n\n";
    out.flush();
    table.print();
    // The overhead is the difference of the two medians, not a median of differences per add.
    out << "\noverhead of the window: " << fixed(through_window - direct, 2)
        << " ms   longest event-loop stall during an add: " << fixed(longest_stall, 1) << " ms\n";
    out.flush();
    return 0;
}
