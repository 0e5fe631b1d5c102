// Start-up: from the top of main to the first paint of the main window, in a fresh process per
// sample, with the menu's version check sent to a local port that refuses connections; against
// a bare window with the same widgets, sampled in the same run. Also the resident memory once
// the window has idled for a while.

#include "common/bench_common.h"
#include "common/bench_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEvent>
#include <QEventLoop>
#include <QMenuBar>
#include <QTest>
#include <QTextStream>

#include <cstdio>

using namespace zelvo;
using namespace zelvo::bench;

namespace {

void fail(const QString &why)
{
    QTextStream(stderr) << "bench_startup: " << why << '\n';
}

// Notes the first paint event that any widget of `window` receives.
class FirstPaint : public QObject {
public:
    QWidget *window = nullptr;
    qint64 painted_ns = 0;
    QEventLoop *loop = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (painted_ns == 0 && window && event->type() == QEvent::Paint &&
            watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == window) {
            painted_ns = monotonic_ns();
            if (loop)
                QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
        return false;
    }
};

// What the menu bar says about the version check: "offline", "online" or "none" (no menu yet).
QString version_check_state(QMainWindow *root)
{
    for (QAction *cascade : root->menuBar()->actions()) {
        if (!cascade->menu())
            continue;
        for (QAction *entry : cascade->menu()->actions()) {
            if (!entry->text().startsWith(QStringLiteral("Available Version")))
                continue;
            return entry->text().contains(QStringLiteral("Unavailable (offline)"))
                       ? QStringLiteral("offline")
                       : QStringLiteral("online");
        }
    }
    return QStringLiteral("none");
}

int run_child(int argc, char *argv[], qint64 main_ns, const QString &kind, quint16 port,
              int idle_ms)
{
    QApplication app(argc, argv);
    FirstPaint first_paint;
    app.installEventFilter(&first_paint);

    std::unique_ptr<BenchWindow> full;
    std::unique_ptr<QMainWindow> bare;
    QMainWindow *root = nullptr;
    if (kind == QLatin1String("window")) {
        WindowSetup setup;
        setup.ytdlp = bench_bin_dir() + QStringLiteral("/bench_fake_ytdlp_probe");
        setup.ffmpeg = setup.ytdlp;
        setup.app_dir = bench_bin_dir();
        setup.site_base_url = QStringLiteral("https://127.0.0.1:%1").arg(port);
        setup.invocation_path = QString::fromLocal8Bit(argv[0]);
        setup.system_process_control = true;
        full = make_window(setup);
        root = full->root.get();
    } else {
        bare = make_bare_window(bench_bin_dir());
        root = bare.get();
    }
    const qint64 built_ns = monotonic_ns();

    QEventLoop loop;
    first_paint.window = root;
    first_paint.loop = &loop;
    root->show();
    if (!run_until_quit(loop, 30'000)) {
        fail(QStringLiteral("the %1 was never painted").arg(kind));
        return 1;
    }
    app.removeEventFilter(&first_paint);
    QTest::qWait(idle_ms);

    report(QStringLiteral("main_ns"), double(main_ns));
    report(QStringLiteral("built_ms"), double(built_ns - main_ns) / 1e6);
    report(QStringLiteral("paint_ms"), double(first_paint.painted_ns - main_ns) / 1e6);
    report(QStringLiteral("painted_ns"), double(first_paint.painted_ns));
    report(QStringLiteral("idle_rss_kib"), double(proc_status_kib("VmRSS")));
    report(QStringLiteral("hwm_kib"), double(proc_status_kib("VmHWM")));
    if (full)
        report(QStringLiteral("version_check"), version_check_state(root));
    if (full && !full->desktop.boxes.isEmpty()) {
        fail(QStringLiteral("the window showed: ") +
             full->desktop.boxes.join(QStringLiteral("; ")));
        return 1;
    }
    return 0;
}

struct Samples {
    std::vector<double> paint, built, spawn, idle;
    QString version_check;
};

} // namespace

int main(int argc, char *argv[])
{
    const qint64 main_ns = monotonic_ns();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QString child_kind;
    quint16 port = 0;
    int idle_ms = 1000;
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--child")
            child_kind = QString::fromLatin1(argv[i + 1]);
        else if (arg == "--port")
            port = quint16(QByteArray(argv[i + 1]).toUInt());
        else if (arg == "--idle-ms")
            idle_ms = QByteArray(argv[i + 1]).toInt();
    }
    if (!child_kind.isEmpty()) {
        // Only the program's own start-up is timed, so the arguments are read by hand.
        if (child_kind != QLatin1String("window") && child_kind != QLatin1String("bare"))
            return 2;
        return run_child(argc, argv, main_ns, child_kind, port, idle_ms);
    }

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Start-up of the main window against a bare window with the same widgets."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("samples"),
                      QStringLiteral("Fresh processes of each kind (median)."), QStringLiteral("n"),
                      QStringLiteral("9")});
    parser.addOption({QStringLiteral("idle-ms"),
                      QStringLiteral("How long each window idles before its memory is read."),
                      QStringLiteral("ms"), QStringLiteral("1000")});
    parser.process(app);
    const int samples = std::max(1, parser.value(QStringLiteral("samples")).toInt());
    idle_ms = std::max(0, parser.value(QStringLiteral("idle-ms")).toInt());

    const quint16 refused = closed_local_port();
    Samples window, bare;
    bool ok = true;
    // One unmeasured pair first: the first start after a build reads everything from disk.
    for (int s = -1; s < samples; ++s) {
        for (const QString &kind : {QStringLiteral("window"), QStringLiteral("bare")}) {
            const ChildReport rep = run_self(
                {QStringLiteral("--child"), kind, QStringLiteral("--port"),
                 QString::number(refused), QStringLiteral("--idle-ms"), QString::number(idle_ms)},
                120'000);
            if (!rep.ok) {
                fail(QStringLiteral("%1 sample failed: %2").arg(kind, rep.failure));
                ok = false;
                continue;
            }
            if (s < 0)
                continue;
            Samples &into = kind == QLatin1String("window") ? window : bare;
            into.paint.push_back(rep.number(QStringLiteral("paint_ms")));
            into.built.push_back(rep.number(QStringLiteral("built_ms")));
            into.spawn.push_back(
                (rep.number(QStringLiteral("painted_ns")) - double(rep.started_ns)) / 1e6);
            into.idle.push_back(rep.number(QStringLiteral("idle_rss_kib")));
            into.version_check = rep.values.value(QStringLiteral("version_check"));
        }
    }

    Table table({QStringLiteral("window"), QStringLiteral("main->built ms"),
                 QStringLiteral("main->paint ms"), QStringLiteral("spawn->paint ms"),
                 QStringLiteral("idle RSS MB"), QStringLiteral("version check")});
    const auto row = [&](const QString &name, const Samples &s) {
        table.add_row({name, fixed(median(s.built), 1), fixed(median(s.paint), 1),
                       fixed(median(s.spawn), 1), fixed(median(s.idle) / 1024, 1),
                       s.version_check.isEmpty() ? QStringLiteral("-") : s.version_check});
    };
    row(QStringLiteral("main window"), window);
    row(QStringLiteral("bare window"), bare);
    QTextStream out(stdout);
    out << "Start-up, median of " << samples << " fresh process(es) each; version check sent to "
        << "https://127.0.0.1:" << refused << " (refused)\n\n";
    out.flush();
    table.print();
    out << "\nratio main->paint: " << fixed(median(window.paint) / median(bare.paint), 2)
        << "   ratio spawn->paint: " << fixed(median(window.spawn) / median(bare.spawn), 2)
        << "   idle memory above bare: "
        << fixed((median(window.idle) - median(bare.idle)) / 1024, 1) << " MB\n";
    out.flush();
    return ok ? 0 : 1;
}
