// Start-up: from the top of main to the first paint of the main window, in a fresh process per
// sample, built in the program's own order (usage report started, then the window) with the
// version check and the usage report sent to a local port that refuses connections; against a
// bare window with the same widgets, sampled in the same run. Also the resident memory once the
// window has idled for a while.

#include "common/bench_common.h"
#include "common/bench_window.h"

#include "base/ytdlp_own_copy.h"
#include "usage/usage_report.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cstdio>

using namespace zelvo;
using namespace zelvo::bench;

namespace {

// Only writes the reason to stderr; callers return 1 right after.
void fail(const QString &why)
{
    QTextStream(stderr) << "bench_startup: " << why << '\n';
}

// Notes the first paint event that any widget of `window` receives.
class FirstPaint : public QObject {
public:
    // run_child sets `window` and `loop` after the window is built; painted_ns of 0 means no paint
    // has been seen yet.
    QWidget *window = nullptr;
    qint64 painted_ns = 0;
    QEventLoop *loop = nullptr;

protected:
    // Installed on the application, so it sees the events of every object; only the first paint of
    // a widget inside `window` is recorded, the quit is queued so that paint completes, and false
    // lets every event go on.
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
    // The first menu entry starting with "Available Version" decides: any text without the offline
    // marker counts as online. With no such entry, the result is "none".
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
    // Installed before anything is built, so no early paint of the window can slip past it.
    app.installEventFilter(&first_paint);

    std::unique_ptr<BenchWindow> full;
    std::unique_ptr<QMainWindow> bare;
    QMainWindow *root = nullptr;
    // The program's own order: the usage report is started first, then the window is built.
    if (kind == QLatin1String("window")) {
        const QString site = QStringLiteral("https://127.0.0.1:%1").arg(port);
        UsageSettings usage;
        usage.site_base_url = site;
        usage.is_windows = os_name() == QLatin1String("Windows");
        usage.is_mac = os_name() == QLatin1String("Darwin");
        start_usage_report(APP_NAME, APP_VERSION, usage);
        WindowSetup setup;
        setup.ytdlp = bench_tool(QStringLiteral("bench_fake_ytdlp_probe"));
        setup.ffmpeg = setup.ytdlp;
        setup.app_dir = bench_bin_dir();
        setup.site_base_url = site;
        setup.invocation_path = QString::fromLocal8Bit(argv[0]);
        setup.system_process_control = true;
        // As for a user whose yt-dlp is the program's own copy, its last look long ago: the
        // look for a newer release is due at this start.
        setup.own_ytdlp_folder = own_ytdlp_folder();
        // The look for a newer yt-dlp release goes to the same refused port as the rest.
        setup.ytdlp_releases_url = site + QStringLiteral("/releases");
        full = make_window(setup);
        root = full->root.get();
    } else {
        // The version check runs alone on the calling thread before the bare window is built, with
        // its time reported apart; against the refused port it must come back offline, or the
        // sample fails.
        if (kind == QLatin1String("bare+check")) {
            // The share of the version check alone: the network and TLS set-up it brings in.
            MenuSettings settings;
            settings.site_base_url = QStringLiteral("https://127.0.0.1:%1").arg(port);
            settings.app_dir = bench_bin_dir();
            const qint64 before = monotonic_ns();
            const VersionCheck check = get_latest_version(settings);
            report(QStringLiteral("check_ms"), double(monotonic_ns() - before) / 1e6);
            if (!check.offline) {
                fail(QStringLiteral("the version check to a refused port did not fail"));
                return 1;
            }
        }
        bare = make_bare_window(bench_bin_dir());
        root = bare.get();
    }
    // Taken once the window is built and before it is shown, so built_ms covers construction only.
    const qint64 built_ns = monotonic_ns();

    QEventLoop loop;
    first_paint.window = root;
    first_paint.loop = &loop;
    root->show();
    // Up to 30 s for the first paint; without one, the sample fails.
    if (!run_until_quit(loop, 30'000)) {
        fail(QStringLiteral("the %1 was never painted").arg(kind));
        return 1;
    }
    // The filter comes off before idling, so the idle spell runs without it; memory is read after
    // idle_ms.
    app.removeEventFilter(&first_paint);
    QTest::qWait(idle_ms);

    report(QStringLiteral("main_ns"), double(main_ns));
    report(QStringLiteral("built_ms"), double(built_ns - main_ns) / 1e6);
    // Both times run from main_ns, taken at the top of main, so they include building the
    // QApplication and everything after it.
    report(QStringLiteral("paint_ms"), double(first_paint.painted_ns - main_ns) / 1e6);
    report(QStringLiteral("painted_ns"), double(first_paint.painted_ns));
    report(QStringLiteral("idle_rss_kib"), double(proc_status_kib("VmRSS")));
    report(QStringLiteral("idle_anon_kib"), double(proc_status_kib("RssAnon")));
    report(QStringLiteral("idle_file_kib"), double(proc_status_kib("RssFile")));
    report(QStringLiteral("hwm_kib"), double(proc_status_kib("VmHWM")));
    // Only the full window has the menu that carries the version check's state.
    if (full)
        report(QStringLiteral("version_check"), version_check_state(root));
    if (full && !full->desktop.boxes.isEmpty()) {
        fail(QStringLiteral("the window showed: ") +
             full->desktop.box_texts().join(QStringLiteral("; ")));
        return 1;
    }
    return 0;
}

// Per kind, one entry per measured child; version_check keeps the text of the last child of that
// kind.
struct Samples {
    std::vector<double> paint, built, spawn, idle, anon, file, check;
    QString version_check;
};

// The order the children of each round run in; a child asks for its kind with --child, and any
// other kind exits with 2.
const QStringList KINDS = {QStringLiteral("window"), QStringLiteral("bare"),
                           QStringLiteral("bare+check")};

} // namespace

int main(int argc, char *argv[])
{
    // Taken before anything else, so the child's times include all of its own start-up.
    const qint64 main_ns = monotonic_ns();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QString child_kind;
    quint16 port = 0;
    int idle_ms = 1000;
    // A flag given as the last argument has no value and is ignored; these are read before
    // QCommandLineParser exists so that a child skips building the parser.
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
        if (!KINDS.contains(child_kind))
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
    // Both are kept in range: at least one sample, and an idle time of 0 or more.
    const int samples = std::max(1, parser.value(QStringLiteral("samples")).toInt());
    idle_ms = std::max(0, parser.value(QStringLiteral("idle-ms")).toInt());

    // One refused port for every child of this run.
    const quint16 refused = closed_local_port();
    // The usage report keeps its id file in the settings folder under the home folder.
    QTemporaryDir home;
    if (!home.isValid()) {
        fail(QStringLiteral("no temporary folder"));
        return 1;
    }
    // Every child runs with its home and XDG folders inside the temporary folder, so the usage
    // report's id file and the own copy of yt-dlp land there and not in the user's folders.
    const QMap<QString, QString> env{
        {QStringLiteral("HOME"), home.path()},
        {QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config")},
        {QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share")}};
    // A copy of yt-dlp of the program's own, as Menu → Update yt-dlp leaves it.
    {
        // The folder of the own copy: an executable script, and a record that names it as the
        // current copy along with its version.
        const QString own =
            home.path() + QStringLiteral("/.local/share/zelvo-video-downloader/yt-dlp");
        QDir().mkpath(own);
        QFile copy(own + QStringLiteral("/yt-dlp-2026.08.19"));
        QFile record(own + QStringLiteral("/current"));
        if (!copy.open(QIODevice::WriteOnly) || copy.write("#!/bin/sh\necho 2026.08.19\n") < 0 ||
            !copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
            !record.open(QIODevice::WriteOnly) ||
            record.write("current=yt-dlp-2026.08.19\nversion=2026.08.19\n") < 0) {
            fail(QStringLiteral("cannot make the own copy of yt-dlp"));
            return 1;
        }
    }
    QMap<QString, Samples> by_kind;
    bool ok = true;
    // One unmeasured pair first: the first start after a build reads everything from disk.
    for (int s = -1; s < samples; ++s) {
        for (const QString &kind : KINDS) {
            const ChildReport rep = run_self(
                {QStringLiteral("--child"), kind, QStringLiteral("--port"),
                 QString::number(refused), QStringLiteral("--idle-ms"), QString::number(idle_ms)},
                120'000, env);
            // A failed child is skipped; the medians use the rest and the exit code turns to 1.
            if (!rep.ok) {
                fail(QStringLiteral("%1 sample failed: %2").arg(kind, rep.failure));
                ok = false;
                continue;
            }
            // The warm-up round is run and checked but not recorded.
            if (s < 0)
                continue;
            Samples &into = by_kind[kind];
            into.paint.push_back(rep.number(QStringLiteral("paint_ms")));
            into.built.push_back(rep.number(QStringLiteral("built_ms")));
            // Unlike paint_ms, which starts at the child's main_ns, this one starts at
            // rep.started_ns from run_self.
            into.spawn.push_back(
                (rep.number(QStringLiteral("painted_ns")) - double(rep.started_ns)) / 1e6);
            into.idle.push_back(rep.number(QStringLiteral("idle_rss_kib")));
            into.anon.push_back(rep.number(QStringLiteral("idle_anon_kib")));
            into.file.push_back(rep.number(QStringLiteral("idle_file_kib")));
            into.version_check = rep.values.value(QStringLiteral("version_check"));
            // Only the bare+check children report check_ms.
            if (rep.values.contains(QStringLiteral("check_ms")))
                into.check.push_back(rep.number(QStringLiteral("check_ms")));
        }
    }

    Table table({QStringLiteral("window"), QStringLiteral("main->built ms"),
                 QStringLiteral("main->paint ms"), QStringLiteral("spawn->paint ms"),
                 QStringLiteral("idle RSS MB"), QStringLiteral("of it anon MB"),
                 QStringLiteral("of it file MB"), QStringLiteral("version check")});
    // The last column shows the version check's time if it was measured, else the state the menu
    // showed, else "-".
    const auto row = [&](const QString &name, const Samples &s) {
        QString check = s.version_check.isEmpty() ? QStringLiteral("-") : s.version_check;
        if (!s.check.empty())
            check = fixed(median(s.check), 1) + QStringLiteral(" ms");
        table.add_row({name, fixed(median(s.built), 1), fixed(median(s.paint), 1),
                       fixed(median(s.spawn), 1), fixed(median(s.idle) / 1024, 1),
                       fixed(median(s.anon) / 1024, 1), fixed(median(s.file) / 1024, 1), check});
    };
    const Samples &window = by_kind[QStringLiteral("window")];
    const Samples &bare = by_kind[QStringLiteral("bare")];
    row(QStringLiteral("main window"), window);
    row(QStringLiteral("bare window"), bare);
    row(QStringLiteral("bare window + version check alone"), by_kind[QStringLiteral("bare+check")]);
    QTextStream out(stdout);
    out << "Start-up, median of " << samples << " fresh process(es) each; version check and usage "
        << "report sent to https://127.0.0.1:" << refused << " (refused)\n\n";
    out.flush();
    table.print();
    // Ratios of main window to bare window medians: a main->paint of 300 ms against 200 ms gives
    // 1.50.
    out << "\nratio main->paint: " << fixed(median(window.paint) / median(bare.paint), 2)
        << "   ratio spawn->paint: " << fixed(median(window.spawn) / median(bare.spawn), 2)
        << "   idle memory above bare: "
        << fixed((median(window.idle) - median(bare.idle)) / 1024, 1) << " MB\n";
    out.flush();
    // Returns 1 if any sample failed, even after the table was printed.
    return ok ? 0 : 1;
}
