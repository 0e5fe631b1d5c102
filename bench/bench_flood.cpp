// Output flood: a fake yt-dlp prints N lines as fast as it can; the whole window takes them from
// Start Queue to "Queue finished.". Two baselines from the same run: the same output read
// through a pipe and thrown away (a), and the same lines inserted into a bare plain-text widget
// in one go (b). Every sample runs in a fresh child process so that its memory figures are its
// own.

#include "common/bench_common.h"
#include "common/bench_window.h"
#include "common/flood_lines.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextStream>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

using namespace zelvo;
using namespace zelvo::bench;

namespace {

// The line whose arrival at the very end of the status log marks the end of a window run;
// run_window matches it with endsWith, so the trailing newline is part of the match.
const QString FINISHED = QStringLiteral("Queue finished.\n");

// Every mode that runs the tool runs it under the ZELVO_FAKE_YTDLP_LINES value that main sets
// before picking a mode.
QString flood_tool()
{
    return bench_tool(QStringLiteral("bench_fake_ytdlp_flood"));
}

// Only writes the reason, prefixed with the bench's name, to stderr; each caller returns a nonzero
// code right after, and the parent shows the failure of that sample.
void fail(const QString &why)
{
    QTextStream(stderr) << "bench_flood: " << why << '\n';
}

// Sends RSS before, RSS now and VmHWM, so the parent can take growth as after minus before. VmHWM
// is the peak over the child's whole life, start-up included, not only the measured span.
void report_memory(qint64 rss_before_kib)
{
    const qint64 rss = proc_status_kib("VmRSS");
    report(QStringLiteral("rss_before_kib"), double(rss_before_kib));
    report(QStringLiteral("rss_after_kib"), double(rss));
    report(QStringLiteral("hwm_kib"), double(proc_status_kib("VmHWM")));
}

// (a) The tool's output through a pipe, read and dropped.
int run_pipe(long lines, int timeout_ms)
{
    QProcess tool;
    tool.setProgram(flood_tool());
    tool.setArguments({QStringLiteral("https://example.invalid/watch?v=flood")});
    // Merging stderr into stdout makes the counted bytes cover both streams, which is what the
    // exact comparison with flood_text below expects.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // With stdin on the null device, the tool sees end of input at once rather than an open pipe.
    tool.setStandardInputFile(QProcess::nullDevice());
    qint64 bytes = 0;
    QEventLoop loop;
    // Each signal drains everything buffered and keeps only its size, so the reading side holds at
    // most one read's worth at a time.
    QObject::connect(&tool, &QProcess::readyReadStandardOutput, &loop,
                     [&] { bytes += tool.readAllStandardOutput().size(); });
    QObject::connect(&tool, &QProcess::finished, &loop, [&] {
        // Output can still sit in the buffer when finished arrives; without this last drain the
        // count could fall short and the sample would fail.
        bytes += tool.readAllStandardOutput().size();
        loop.quit();
    });
    // A tool that never starts emits no finished, so the loop is quit here rather than waiting out
    // the whole timeout; other errors leave the loop running until finished or the timeout.
    QObject::connect(&tool, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    const qint64 rss_before = proc_status_kib("VmRSS");
    QElapsedTimer clock;
    clock.start();
    tool.start(QIODevice::ReadOnly);
    // The sample fails on a timeout, on a tool still running or on a failed start; each case gets
    // the same message with Qt's error text.
    if (!run_until_quit(loop, timeout_ms) || tool.state() != QProcess::NotRunning ||
        tool.error() == QProcess::FailedToStart) {
        fail(QStringLiteral("the fake tool did not run to its end: ") + tool.errorString());
        return 1;
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    const qint64 expected = qint64(flood_text(lines).size());
    // The byte count must match flood_text(lines) exactly and the tool must exit with 0; one byte
    // lost or extra fails the sample.
    if (tool.exitCode() != 0 || bytes != expected) {
        fail(QStringLiteral("pipe read %1 bytes, expected %2").arg(bytes).arg(expected));
        return 1;
    }
    report(QStringLiteral("ms"), ms);
    report(QStringLiteral("bytes"), double(bytes));
    report_memory(rss_before);
    return 0;
}

// (b) The same lines, ends turned into LF as the window shows them, into a bare widget at once;
// or, for reference, in batches of `batch` lines with a paint after each.
int run_bare(long lines, long batch)
{
    QPlainTextEdit edit;
    // The log keeps no undo history either; with one the baseline would hold every line twice.
    edit.setUndoRedoEnabled(false);
    edit.resize(1060, 200);
    if (!show_and_wait_exposed(&edit)) {
        fail(QStringLiteral("the bare widget was never exposed"));
        return 1;
    }
    // Lets the first paint and pending events settle, so the baseline RSS already holds the shown
    // widget.
    QTest::qWait(100);
    const qint64 rss_before = proc_status_kib("VmRSS");

    // The scope frees the std::string before the clock starts, so only the QString copy is alive
    // while measuring.
    QString text;
    {
        std::string bytes = flood_text(lines);
        // Each CR becomes its own line end, as the comment above says the window shows them:
        // "a\rb\n" turns into "a\nb\n", two blocks instead of one.
        std::replace(bytes.begin(), bytes.end(), '\r', '\n');
        text = QString::fromLocal8Bit(bytes.data(), qsizetype(bytes.size()));
    }

    Heartbeat heartbeat;
    heartbeat.start();
    QElapsedTimer clock;
    clock.start();
    QTextCursor cursor(edit.document());
    cursor.movePosition(QTextCursor::End);
    // main passes 0 for the bare mode, one insert, and 1000 for the batched mode.
    if (batch <= 0) {
        cursor.insertText(text);
        edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
        // Until the widget has laid out and painted what it shows.
        edit.viewport()->repaint();
    } else {
        // Each inner step moves `to` just past the next '\n', so one insert carries up to `batch`
        // lines; `from` then starts the next batch where this one ended.
        qsizetype from = 0;
        while (from < text.size()) {
            qsizetype to = from;
            for (long n = 0; n < batch && to < text.size(); ++n)
                to = text.indexOf(QLatin1Char('\n'), to) + 1;
            cursor.insertText(QStringView(text).sliced(from, to - from).toString());
            edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
            // Processing events after each batch lets the widget paint and the heartbeat tick
            // between batches, so the stall figure shows the cost of one batch rather than the
            // whole text.
            QCoreApplication::processEvents();
            from = to;
        }
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    heartbeat.stop();

    // Dropping the source text before the memory read leaves the document as the only copy in the
    // growth figure.
    text = QString();
    QTest::qWait(100);
    const int blocks = edit.document()->blockCount();
    // Since CRs were turned into line ends, the block count can exceed `lines`; only fewer blocks
    // than lines counts as a failure.
    if (blocks < lines) {
        fail(QStringLiteral("bare widget holds %1 lines, expected %2").arg(blocks).arg(lines));
        return 1;
    }
    report(QStringLiteral("ms"), ms);
    report(QStringLiteral("stall_ms"), heartbeat.longest_gap_ms());
    report(QStringLiteral("blocks"), double(blocks));
    report_memory(rss_before);
    return 0;
}

// The whole window, from the Start Queue button to "Queue finished." in the status log.
int run_window(long lines, int timeout_ms)
{
    QTemporaryDir dest;
    if (!dest.isValid()) {
        fail(QStringLiteral("no temporary folder"));
        return 1;
    }
    WindowSetup setup;
    setup.ytdlp = flood_tool();
    setup.ffmpeg = QCoreApplication::applicationFilePath(); // any existing file passes
    setup.app_dir = bench_bin_dir();
    // The window's calls to the site go to a local port that nothing listens on, so they fail
    // locally rather than over the network.
    setup.site_base_url = QStringLiteral("https://127.0.0.1:%1").arg(closed_local_port());
    setup.invocation_path = QCoreApplication::applicationFilePath();
    // The probe is not what this measures, and the flood tool would answer it with a flood.
    setup.probe = [](const QString &, const QString &, const QString &, std::chrono::milliseconds,
                     const std::atomic_bool *) {
        // A fixed answer stands in for the probe, so Add to Queue needs no run of the tool; the
        // flood tool is started only by Start Queue.
        return ProbeOutcome{SourceInfo{1000, 640, 360, QStringLiteral("mp4")}, std::nullopt};
    };
    auto w = make_window(setup);
    MyApp *app = w->app;
    if (!show_and_wait_exposed(w->root.get())) {
        fail(QStringLiteral("the window was never exposed"));
        return 1;
    }
    app->url_entry->setText(QStringLiteral("https://example.invalid/watch?v=flood"));
    app->dest_entry->setText(dest.path());
    app->add_btn->click();
    // Add to Queue must show its row within 10 s before the run starts; otherwise there is nothing
    // to start.
    if (!QTest::qWaitFor([&] { return app->queue_tree->topLevelItemCount() == 1; }, 10'000)) {
        fail(QStringLiteral("Add to Queue never showed its row"));
        return 1;
    }
    // A short settle before the baseline, as in run_bare, so the memory of the added row and its
    // paint is not counted as growth.
    QTest::qWait(200);
    const qint64 rss_before = proc_status_kib("VmRSS");

    QEventLoop loop;
    QElapsedTimer clock;
    double ms = -1;
    bool seen = false;
    // textChanged fires on every change to the status log; `seen` makes each later change return
    // early and keeps the queued quit to a single one.
    QObject::connect(app->ytdlp_status_log, &QPlainTextEdit::textChanged, &loop, [&] {
        if (seen || !app->ytdlp_status_log->toPlainText().endsWith(FINISHED))
            return;
        seen = true;
        // The rest of the update that wrote the line (the debug log's share of the same batch)
        // is part of the run: the clock stops when the event loop is free again.
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                ms = double(clock.nsecsElapsed()) / 1e6;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    Heartbeat heartbeat;
    heartbeat.start();
    clock.start();
    app->start_btn->click();
    // A message box recorded by w->desktop right after the click means the run went wrong, so the
    // wait is skipped and the boxes are reported below.
    const bool finished = w->desktop.boxes.isEmpty() && run_until_quit(loop, timeout_ms);
    heartbeat.stop();
    if (!w->desktop.boxes.isEmpty()) {
        fail(QStringLiteral("the window showed: ") +
             w->desktop.box_texts().join(QStringLiteral("; ")));
        return 1;
    }
    if (!finished) {
        fail(QStringLiteral("no \"Queue finished.\" within %1 s").arg(timeout_ms / 1000));
        return 1;
    }
    // The deleted runner and the last repaint, before the memory is read.
    QTest::qWait(300);
    // The debug log must hold at least one block per line the tool printed; more is allowed.
    const int blocks = app->ytdlp_debug_log->document()->blockCount();
    if (blocks < lines) {
        fail(QStringLiteral("debug log holds %1 lines, expected at least %2")
                 .arg(blocks)
                 .arg(lines));
        return 1;
    }
    const QString status = app->ytdlp_status_log->toPlainText();
    // Reaching "Queue finished." is not enough: the status log must also report the download as
    // completed.
    if (!status.contains(QStringLiteral("Download completed successfully."))) {
        fail(QStringLiteral("status log reads: ") + status);
        return 1;
    }
    report(QStringLiteral("ms"), ms);
    report(QStringLiteral("stall_ms"), heartbeat.longest_gap_ms());
    report(QStringLiteral("ticks"), double(heartbeat.ticks()));
    // The long gaps go out as one space-separated value; the parent prints them as they are with
    // --verbose.
    report(QStringLiteral("long_gaps"), heartbeat.long_gaps().join(QLatin1Char(' ')));
    report(QStringLiteral("blocks"), double(blocks));
    report_memory(rss_before);
    return 0;
}

// One vector per figure, one entry per child that succeeded, so a failed sample just leaves its
// mode with fewer values.
struct Samples {
    std::vector<double> ms, stall, hwm, growth;
};

// Growth is taken in KiB as rss_after minus rss_before, both from the same child.
void add_sample(Samples &s, const ChildReport &r)
{
    s.ms.push_back(r.number(QStringLiteral("ms")));
    s.stall.push_back(r.number(QStringLiteral("stall_ms")));
    s.hwm.push_back(r.number(QStringLiteral("hwm_kib")));
    s.growth.push_back(r.number(QStringLiteral("rss_after_kib")) -
                       r.number(QStringLiteral("rss_before_kib")));
}

// NaN when no sample of a mode succeeded, so that column shows NaN instead of reading an empty
// vector.
double worst(const std::vector<double> &v)
{
    return v.empty() ? std::nan("") : *std::max_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform plugin is chosen when the application object is built, so the offscreen default
    // must be set first; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // argv is scanned by hand because the choice between QApplication for a child and
    // QCoreApplication for the parent must come before either exists.
    bool child = false;
    for (int i = 1; i < argc; ++i)
        child = child || QByteArray(argv[i]) == "--mode";

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Output flood through the whole window against a pipe and a bare text widget."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("lines"),
                      QStringLiteral("Lines per run; repeat or separate with commas."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("repeat"), QStringLiteral("Samples of each run (median)."),
                      QStringLiteral("k"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("timeout"), QStringLiteral("Seconds one sample may take."),
                      QStringLiteral("s"), QStringLiteral("900")});
    parser.addOption({QStringLiteral("verbose"),
                      QStringLiteral("List each window sample's stalls over 50 ms.")});
    parser.addOption({QStringLiteral("mode"), QStringLiteral("Internal: one sample."),
                      QStringLiteral("pipe|bare|batched|window")});

    if (child) {
        QApplication app(argc, argv);
        parser.process(app);
        const long lines = parser.value(QStringLiteral("lines")).toLong();
        const int timeout_ms = parser.value(QStringLiteral("timeout")).toInt() * 1000;
        const QString mode = parser.value(QStringLiteral("mode"));
        // A missing or unreadable --lines parses as 0, and the child exits with 2 rather than
        // running.
        if (lines <= 0)
            return 2;
        // Set before any mode runs, so every child process started from here inherits the line
        // count in its environment.
        qputenv("ZELVO_FAKE_YTDLP_LINES", QByteArray::number(qlonglong(lines)));
        if (mode == QLatin1String("pipe"))
            return run_pipe(lines, timeout_ms);
        if (mode == QLatin1String("bare"))
            return run_bare(lines, 0);
        if (mode == QLatin1String("batched"))
            return run_bare(lines, 1000);
        if (mode == QLatin1String("window"))
            return run_window(lines, timeout_ms);
        // An unknown mode also exits with 2.
        return 2;
    }

    QCoreApplication app(argc, argv);
    parser.process(app);
    QList<long> counts;
    for (const QString &value : parser.values(QStringLiteral("lines")))
        for (const QString &part : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
            counts.append(part.trimmed().toLong());
    if (counts.isEmpty())
        counts = {100'000, 1'000'000};
    // Both are held to at least 1, so a bad value cannot turn into zero samples or a zero timeout.
    const int repeat = std::max(1, parser.value(QStringLiteral("repeat")).toInt());
    const int timeout_s = std::max(1, parser.value(QStringLiteral("timeout")).toInt());
    const bool verbose = parser.isSet(QStringLiteral("verbose"));

    Table times({QStringLiteral("lines"), QStringLiteral("window s"), QStringLiteral("pipe (a) s"),
                 QStringLiteral("bare (b) s"), QStringLiteral("run/(a+b)"),
                 QStringLiteral("stall ms"), QStringLiteral("(b) stall ms"),
                 QStringLiteral("batched s"), QStringLiteral("batched stall ms")});
    Table memory({QStringLiteral("lines"), QStringLiteral("peak MB window"),
                  QStringLiteral("peak MB (b)"), QStringLiteral("growth MB window"),
                  QStringLiteral("growth MB (b)"), QStringLiteral("B/line window"),
                  QStringLiteral("B/line (b)"), QStringLiteral("ratio"),
                  QStringLiteral("B/line batched"), QStringLiteral("ratio")});
    bool ok = true;
    for (long lines : counts) {
        if (lines <= 0) {
            fail(QStringLiteral("--lines takes positive numbers"));
            return 2;
        }
        Samples pipe, bare, batched, window;
        for (int r = 0; r < repeat; ++r) {
            // Interleaved, so that a busy spell of the machine hits all of them alike.
            for (const QString &mode : {QStringLiteral("pipe"), QStringLiteral("bare"),
                                        QStringLiteral("batched"), QStringLiteral("window")}) {
                // The parent waits 60 s longer than the child's own timeout, so a slow child can
                // still report its own reason for failing.
                const ChildReport rep =
                    run_self({QStringLiteral("--mode"), mode, QStringLiteral("--lines"),
                              QString::number(lines), QStringLiteral("--timeout"),
                              QString::number(timeout_s)},
                             (timeout_s + 60) * 1000);
                if (!rep.ok) {
                    fail(QStringLiteral("%1 run of %2 lines failed: %3")
                             .arg(mode)
                             .arg(lines)
                             .arg(rep.failure));
                    ok = false;
                    // A failed sample is skipped, not retried; the medians use what is left, and
                    // the exit code turns to 1.
                    continue;
                }
                if (verbose && mode == QLatin1String("window"))
                    QTextStream(stdout)
                        << lines << " lines, window " << fixed(rep.number(QStringLiteral("ms")), 0)
                        << " ms; stalls (ends at ms:length ms): "
                        << rep.values.value(QStringLiteral("long_gaps")) << '\n';
                add_sample(mode == QLatin1String("pipe")      ? pipe
                           : mode == QLatin1String("bare")    ? bare
                           : mode == QLatin1String("batched") ? batched
                                                              : window,
                           rep);
            }
        }
        // run/(a+b) compares the window against pipe plus bare widget: 6 s against 1 s and 2 s
        // gives 3.00 (6 / 3).
        const double run_s = median(window.ms) / 1000;
        const double a_s = median(pipe.ms) / 1000;
        const double b_s = median(bare.ms) / 1000;
        times.add_row({QString::number(lines), fixed(run_s, 3), fixed(a_s, 3), fixed(b_s, 3),
                       fixed(run_s / (a_s + b_s), 2), fixed(worst(window.stall), 1),
                       fixed(worst(bare.stall), 1), fixed(median(batched.ms) / 1000, 3),
                       fixed(worst(batched.stall), 1)});
        // Growth is in KiB, so growth × 1024 / lines gives bytes per line: 51,200 KiB over 100,000
        // lines is about 524 B/line.
        const double per_line = 1024 / double(lines);
        const double growth_w = median(window.growth);
        const double growth_b = median(bare.growth);
        const double growth_batched = median(batched.growth);
        // Peak columns come from VmHWM and growth columns from RSS after minus before, both turned
        // from KiB into MiB.
        memory.add_row({QString::number(lines), fixed(median(window.hwm) / 1024, 1),
                        fixed(median(bare.hwm) / 1024, 1), fixed(growth_w / 1024, 1),
                        fixed(growth_b / 1024, 1), fixed(growth_w * per_line, 0),
                        fixed(growth_b * per_line, 0), fixed(growth_w / growth_b, 2),
                        fixed(growth_batched * per_line, 0), fixed(growth_w / growth_batched, 2)});
    }
    QTextStream out(stdout);
    out << "Output flood, median of " << repeat
        << " sample(s); stall = longest gap between 5 ms heartbeats (worst sample).\n"
        << "batched: the lines of (b) inserted 1,000 at a time with a paint after each, for "
           "reference.\n\n";
    out.flush();
    times.print();
    out << '\n';
    out.flush();
    memory.print();
    // Returns 1 if any sample of any mode or line count failed, even when the tables were printed.
    return ok ? 0 : 1;
}
