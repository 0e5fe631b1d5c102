// The real program, signalled while it downloads: it must quit as Exit does and leave no process
// of the download behind. The program is the build's own executable, linked (or copied) into a
// folder of its own beside a fake yt-dlp and a link to the real FFmpeg, which it takes from
// there. The package check's probe, preloaded, uses the window as a person would: it adds a URL,
// starts the queue and leaves the window open. Each run has a network namespace of its own, so
// the usage report and the version check stay on this machine.
//
// The program is also started the way some launchers leave it: SIGCHLD ignored (then the system
// reaps every child at once, and every exit would read wrong), or SIGTERM, SIGINT and SIGHUP
// blocked (then no request to end would reach it). Neither may change what it does or tells.
#include "support/process_state.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>
#include <sched.h>
#include <unistd.h>

namespace {

using zelvo_test::process_state;

// What the launcher leaves the program with, besides the usual start.
enum class Inherited { Nothing, SigchldIgnored, QuitSignalsBlocked };

// In the launcher's child between fork and exec. As a terminal or a session manager starts a
// program: the three quit signals at their default action (or SIGHUP ignored, as nohup does) and
// none of them blocked; then what `inherited` adds.
void set_start_state(Inherited inherited, bool hup_ignored)
{
    sigset_t quit_signals;
    sigemptyset(&quit_signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::signal(signal, SIG_DFL);
        sigaddset(&quit_signals, signal);
    }
    ::sigprocmask(SIG_UNBLOCK, &quit_signals, nullptr);
    if (hup_ignored)
        ::signal(SIGHUP, SIG_IGN);
    switch (inherited) {
    case Inherited::Nothing:
        break;
    case Inherited::SigchldIgnored:
        ::signal(SIGCHLD, SIG_IGN);
        break;
    case Inherited::QuitSignalsBlocked:
        ::sigprocmask(SIG_BLOCK, &quit_signals, nullptr);
        break;
    }
}

const char *inherited_name(Inherited inherited)
{
    switch (inherited) {
    case Inherited::Nothing:
        return "started plainly";
    case Inherited::SigchldIgnored:
        return "started with SIGCHLD ignored";
    case Inherited::QuitSignalsBlocked:
        return "started with the quit signals blocked";
    }
    return "";
}

// A process that still runs; a zombie has ended.
bool running(qint64 pid)
{
    const char state = process_state(pid);
    return state != 0 && state != 'Z';
}

// The process group of a process from /proc/<pid>/stat, or -1.
qint64 process_group(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 2 ? fields.at(2).toLongLong() : -1;
}

// Every running process of the group.
QList<qint64> running_members(qint64 group)
{
    QList<qint64> members;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && process_group(pid) == group && running(pid))
            members.append(pid);
    }
    return members;
}

QString executable_name(qint64 pid)
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
}

QString signal_name(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    }
    return QString::number(signal);
}

bool write_file(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

// Answers the probe of Add to Queue and the impersonation question at once; the download starts
// its grandchild (@GRANDCHILD@, with $ffmpeg the FFmpeg the program hands over), notes both
// process ids and waits.
const QByteArray fake_ytdlp = R"(#!/bin/sh
echo "$0 $*" >>"$HOME/yt-dlp-calls"
case " $* " in
*" --list-impersonate-targets "*) exit 0 ;;
*" --version "*) echo 2026.08.19; exit 0 ;;
*" --skip-download "*) echo '1048576|1048576|1280|720|1280x720|mp4'; exit 0 ;;
esac
ffmpeg=ffmpeg
previous=
for arg in "$@"; do
    [ "$previous" = --ffmpeg-location ] && ffmpeg=$arg
    previous=$arg
done
@GRANDCHILD@ &
echo "$$ $!" >"$HOME/pids.part" && mv "$HOME/pids.part" "$HOME/pids"
printf '[download] Destination: clip.mp4\n'
wait
)";

// yt-dlp in its own language, as far as the result goes: it answers the probe and the
// impersonation question, and its download ends as its merge step (a child it waits for, as
// yt-dlp waits for FFmpeg) ends, with @MERGE_EXIT@. Were SIGCHLD ignored in it, every child would
// read as a success.
const QByteArray fake_python_ytdlp = R"(#!/usr/bin/python3
import os, subprocess, sys
with open(os.path.join(os.environ["HOME"], "yt-dlp-calls"), "a") as calls:
    calls.write(" ".join(sys.argv) + "\n")
if "--list-impersonate-targets" in sys.argv:
    sys.exit(0)
if "--version" in sys.argv:
    print("2026.08.19")
    sys.exit(0)
if "--skip-download" in sys.argv:
    print("1048576|1048576|1280|720|1280x720|mp4")
    sys.exit(0)
print("[download] Destination: clip.mp4", flush=True)
merge = subprocess.run(["/bin/sh", "-c", "exit @MERGE_EXIT@"])
sys.exit(merge.returncode)
)";

} // namespace

Q_DECLARE_METATYPE(Inherited)

class TestQuitOnSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void signalEndsProgramAndDownload_data();
    void signalEndsProgramAndDownload();
    void resultsToldRightWhateverInherited_data();
    void resultsToldRightWhateverInherited();

private:
    QString log() const;
    // Starts the program in its folder with `ytdlp` as its yt-dlp and the window driven by the
    // probe (LAUNCH_PROBE_<probe_mode>=1).
    void start_program(const QByteArray &ytdlp, const char *probe_mode, Inherited inherited,
                       bool hup_ignored);

    QTemporaryDir app_dir_{QStringLiteral(ZELVO_TEST_WORK_DIR "/quit-XXXXXX")};
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<QProcess> program_;
    QList<qint64> download_; // leader and grandchild, for the clean-up of a failed run
};

void TestQuitOnSignals::initTestCase()
{
    QVERIFY(app_dir_.isValid());
    // A network namespace of its own needs root (CI runs as root); tried in a child.
    QProcess probe;
    probe.setChildProcessModifier([] {
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(125);
    });
    probe.start(QStringLiteral("/bin/true"), {});
    QVERIFY(probe.waitForFinished(30000));
    if (probe.exitCode() == 125)
        QSKIP("a network namespace of its own is needed (run as root)");

    // A hard link, so that the program finds its folder here; a copy where links cannot be made.
    const QString program = app_dir_.filePath(QStringLiteral("zelvo_video_downloader"));
    if (::link(ZELVO_PROGRAM, QFile::encodeName(program).constData()) != 0)
        QVERIFY(QFile::copy(QStringLiteral(ZELVO_PROGRAM), program));
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!ffmpeg.isEmpty())
        QVERIFY(QFile::link(ffmpeg, app_dir_.filePath(QStringLiteral("ffmpeg"))));
}

void TestQuitOnSignals::init()
{
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
}

void TestQuitOnSignals::cleanup()
{
    if (program_ && program_->state() != QProcess::NotRunning) {
        program_->kill();
        program_->waitForFinished(10000);
    }
    program_.reset();
    // What a failed run left behind, so that it does not run on after the test.
    for (const qint64 pid : std::as_const(download_))
        if (running(pid))
            ::kill(pid_t(pid), SIGKILL);
    download_.clear();
    home_.reset();
}

QString TestQuitOnSignals::log() const
{
    QFile file(home_->filePath(QStringLiteral("program.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestQuitOnSignals::start_program(const QByteArray &ytdlp, const char *probe_mode,
                                      Inherited inherited, bool hup_ignored)
{
    QVERIFY(write_file(app_dir_.filePath(QStringLiteral("yt-dlp")), ytdlp,
                       QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home_->path());
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    // The own copy of yt-dlp, too, is looked for under this home only.
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LAUNCH_PROBE_") + QLatin1String(probe_mode),
                       QStringLiteral("1"));
    // A sanitizer's runtime must come first among the libraries loaded.
    const QString runtime = QStringLiteral(ZELVO_SANITIZER_RUNTIME);
    environment.insert(QStringLiteral("LD_PRELOAD"),
                       (runtime.isEmpty() ? QString() : runtime + QLatin1Char(':')) +
                           QStringLiteral(ZELVO_LAUNCH_PROBE));

    program_ = std::make_unique<QProcess>();
    program_->setProcessEnvironment(environment);
    program_->setStandardOutputFile(home_->filePath(QStringLiteral("program.log")));
    program_->setProcessChannelMode(QProcess::MergedChannels);
    program_->setChildProcessModifier([inherited, hup_ignored] {
        set_start_state(inherited, hup_ignored);
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(125);
    });
    program_->start(app_dir_.filePath(QStringLiteral("zelvo_video_downloader")), {});
    QVERIFY2(program_->waitForStarted(30000), qPrintable(program_->errorString()));
}

void TestQuitOnSignals::signalEndsProgramAndDownload_data()
{
    QTest::addColumn<QList<int>>("signals_sent");
    QTest::addColumn<int>("pause_ms");       // between two signals
    QTest::addColumn<bool>("hup_ignored");   // started as under nohup
    QTest::addColumn<QString>("grandchild"); // "sleep" or "ffmpeg"
    QTest::addColumn<Inherited>("inherited");

    using S = QList<int>;
    const QString sleep = QStringLiteral("sleep");
    const Inherited plain = Inherited::Nothing;
    QTest::newRow("SIGTERM") << S{SIGTERM} << 0 << false << sleep << plain;
    QTest::newRow("SIGINT") << S{SIGINT} << 0 << false << sleep << plain;
    QTest::newRow("SIGHUP") << S{SIGHUP} << 0 << false << sleep << plain;
    QTest::newRow("SIGTERM, FFmpeg as the grandchild")
        << S{SIGTERM} << 0 << false << QStringLiteral("ffmpeg") << plain;
    // Ctrl+C pressed again while the program quits: neither lost nor a hard end.
    QTest::newRow("SIGINT twice") << S{SIGINT, SIGINT} << 100 << false << sleep << plain;
    // A program started with SIGHUP ignored keeps it ignored, and SIGTERM still ends it.
    QTest::newRow("SIGHUP under nohup, then SIGTERM")
        << S{SIGHUP, SIGTERM} << 500 << true << sleep << plain;
    for (const Inherited inherited : {Inherited::SigchldIgnored, Inherited::QuitSignalsBlocked}) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            QTest::addRow("%s, %s", qPrintable(signal_name(signal)), inherited_name(inherited))
                << S{signal} << 0 << false << sleep << inherited;
    }
}

void TestQuitOnSignals::signalEndsProgramAndDownload()
{
    QFETCH(QList<int>, signals_sent);
    QFETCH(int, pause_ms);
    QFETCH(bool, hup_ignored);
    QFETCH(QString, grandchild);
    QFETCH(Inherited, inherited);

    QByteArray command = "exec sleep 1000";
    if (grandchild == QLatin1String("ffmpeg")) {
        if (!QFileInfo::exists(app_dir_.filePath(QStringLiteral("ffmpeg"))))
            QSKIP("FFmpeg is not installed");
        // Runs until it is ended, at the pace of real time.
        command = "exec \"$ffmpeg\" -nostdin -hide_banner -loglevel error -re -f lavfi "
                  "-i testsrc=size=160x120:rate=10 -f null -";
    }
    start_program(QByteArray(fake_ytdlp).replace("@GRANDCHILD@", "(" + command + ")"), "KEEP_OPEN",
                  inherited, hup_ignored);
    if (QTest::currentTestFailed())
        return;
    const qint64 program_pid = program_->processId();

    // The download runs once the fake yt-dlp has noted its pids and its grandchild runs the
    // intended program.
    const QString pids_file = home_->filePath(QStringLiteral("pids"));
    qint64 leader = 0;
    qint64 child = 0;
    QElapsedTimer waited;
    waited.start();
    while (!(QFileInfo::exists(pids_file) && child > 0 && executable_name(child) == grandchild)) {
        QVERIFY2(program_->state() == QProcess::Running,
                 qPrintable(QStringLiteral("the program ended before its download:\n") + log()));
        QVERIFY2(waited.elapsed() < 60000,
                 qPrintable(QStringLiteral("no download within 60 s:\n") + log()));
        QTest::qWait(50);
        QFile file(pids_file);
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> ids = file.readAll().trimmed().split(' ');
            if (ids.size() == 2) {
                leader = ids.at(0).toLongLong();
                child = ids.at(1).toLongLong();
                download_ = {leader, child};
            }
        }
    }
    const qint64 group = process_group(leader);
    QVERIFY(group > 0);
    QVERIFY(running(leader));
    QVERIFY(running(child));
    QVERIFY(running_members(group).contains(child));

    QElapsedTimer since_signal;
    since_signal.start();
    for (qsizetype i = 0; i < signals_sent.size(); ++i) {
        QCOMPARE(::kill(pid_t(program_pid), signals_sent.at(i)), 0);
        if (i + 1 == signals_sent.size())
            break;
        QThread::msleep(pause_ms);
        if (i == 0 && hup_ignored) {
            // Ignored: the program and its download run on.
            QVERIFY(running(program_pid));
            QVERIFY(running(child));
            since_signal.start();
        }
    }

    QVERIFY2(program_->waitForFinished(30000),
             qPrintable(QStringLiteral("the program did not quit:\n") + log()));
    const qint64 to_exit = since_signal.elapsed();
    QVERIFY2(program_->exitStatus() == QProcess::NormalExit,
             qPrintable(QStringLiteral("the program was ended by a signal:\n") + log()));
    QVERIFY2(program_->exitCode() == 0,
             qPrintable(QStringLiteral("exit code %1:\n").arg(program_->exitCode()) + log()));

    // Nothing of the download may be left once the program has gone; a moment is allowed for the
    // kernel to finish what was killed last.
    QElapsedTimer after_exit;
    after_exit.start();
    QList<qint64> left;
    do {
        left = running_members(group);
        for (const qint64 pid : {leader, child})
            if (running(pid) && !left.contains(pid))
                left.append(pid);
        if (left.isEmpty())
            break;
        QThread::msleep(20);
    } while (after_exit.elapsed() < 1000);
    QStringList left_text;
    for (const qint64 pid : std::as_const(left))
        left_text.append(QStringLiteral("%1 (%2)").arg(pid).arg(executable_name(pid)));
    QVERIFY2(left.isEmpty(),
             qPrintable(QStringLiteral("left running: ") + left_text.join(QStringLiteral(", "))));
    qInfo("%s: %lld ms from the signal to the program's exit; no process of the download found "
          "%lld ms after it",
          qPrintable(signal_name(signals_sent.constLast())), to_exit, after_exit.elapsed());
}

// A good download, a failing one and the probe of Add to Queue are told as they happened,
// whatever signal settings the program was started with. The probe closes the window once the
// queue has finished.
void TestQuitOnSignals::resultsToldRightWhateverInherited_data()
{
    QTest::addColumn<Inherited>("inherited");
    QTest::addColumn<int>("merge_exit");
    QTest::addColumn<QString>("result_line");
    for (const Inherited inherited :
         {Inherited::Nothing, Inherited::SigchldIgnored, Inherited::QuitSignalsBlocked}) {
        QTest::addRow("good download, %s", inherited_name(inherited))
            << inherited << 0 << QStringLiteral("\u2714 Download completed successfully.");
        QTest::addRow("failing download, %s", inherited_name(inherited))
            << inherited << 7 << QStringLiteral("\u274C Download failed with exit code 7.");
    }
}

void TestQuitOnSignals::resultsToldRightWhateverInherited()
{
    QFETCH(Inherited, inherited);
    QFETCH(int, merge_exit);
    QFETCH(QString, result_line);
    if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        QSKIP("the stand-in yt-dlp needs /usr/bin/python3");

    start_program(
        QByteArray(fake_python_ytdlp).replace("@MERGE_EXIT@", QByteArray::number(merge_exit)),
        "AWAIT_RESULT", inherited, false);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(program_->waitForFinished(60000),
             qPrintable(QStringLiteral("the program did not finish its queue:\n") + log()));
    const QString output = log();
    QVERIFY2(program_->exitStatus() == QProcess::NormalExit && program_->exitCode() == 0,
             qPrintable(QStringLiteral("exit code %1:\n").arg(program_->exitCode()) + output));

    QStringList status_log;
    QString source;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("launch-probe: status log: ")))
            status_log.append(line.mid(26));
        else if (line.startsWith(QLatin1String("launch-probe: queued with source ")))
            source = line.mid(33);
    }
    QVERIFY2(status_log.contains(result_line), qPrintable(output));
    // What the probe's answer (1 MiB, 1280x720, mp4) makes of the Source column.
    QCOMPARE(source, QStringLiteral("1.0 MB, mp4, 1280x720"));
}

QTEST_GUILESS_MAIN(TestQuitOnSignals)
#include "test_quit_on_signals.moc"
