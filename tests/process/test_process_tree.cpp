/*
 * Tests for ProcessTree: it starts a program as the leader of its own process group, reports exit
 * codes (a negated signal number when killed), gives merged or separate output, fails to start
 * without ever emitting started() or finished(), ends the whole group including what ignores
 * SIGTERM, and loses its leader when the owning program is killed. init() makes a fresh temporary
 * folder for each row; each test writes a /bin/sh tool there, and the tools record pids in the
 * files "gpid" and "lpid", which cleanup() kills if they still run. A Recorder is made before each
 * start() so it catches every emission, and many rows run twice, with the exit watch and with
 * polling.
 */
#include "process/posix_platform.h"
#include "process/process_tree.h"
#include "support/process_state.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <memory>

using namespace zelvo;
using namespace zelvo_test;

namespace {

// The bound on every wait in these tests.
constexpr int WAIT_MS = 20'000;

// What a tree gave: every emission, and the merged output read as it came.
struct Recorder {
    // The spies are connected here, so a Recorder must exist before start(): started() and
    // failed() are checked right after start() returns, which means they are emitted during it.
    explicit Recorder(ProcessTree &tree)
        : tree(tree)
        , started(&tree, &ProcessTree::started)
        , finished(&tree, &ProcessTree::finished)
        , failed(&tree, &ProcessTree::failed)
    {
        // The tree is the connection's context, so the connection ends when the tree is destroyed.
        QObject::connect(&tree, &ProcessTree::output_ready, &tree, [this] { drain(); });
    }

    void drain()
    {
        // Reads until an empty chunk, so one output_ready() may yield many chunks.
        for (QByteArray chunk = tree.read_output(4096); !chunk.isEmpty();
             chunk = tree.read_output(4096))
            output += chunk;
    }

    // The count is checked first because finished() may already have come, as it has after
    // end_now(); wait() alone would wait for another emission and time out.
    bool wait_finished() { return finished.count() > 0 || finished.wait(WAIT_MS); }
    // 12345 when finished() never came, a code no row expects, so the comparison fails plainly;
    // otherwise it is the first argument of the first emission.
    int exit_code() const { return finished.isEmpty() ? 12345 : finished.first().first().toInt(); }

    // The tree must outlive every use of the Recorder.
    ProcessTree &tree;
    QSignalSpy started;
    QSignalSpy finished;
    QSignalSpy failed;
    QByteArray output;
};

// Looks at the leader's exit by polling, as systems without pidfds do, for as long as it lives.
class ExitWatchOff {
public:
    // Sets a global flag for the whole row; the destructor puts it back to false so later rows use
    // the exit watch again.
    explicit ExitWatchOff(bool off) { posix::exit_watch_disabled = off; }
    ~ExitWatchOff() { posix::exit_watch_disabled = false; }
    ExitWatchOff(const ExitWatchOff &) = delete;
    ExitWatchOff &operator=(const ExitWatchOff &) = delete;
};

// 0 when the file is not there yet or holds no number; callers treat only a value above 0 as
// written. trimmed() drops the newline echo adds.
qint64 read_pid(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

// A state of 0 means no such process; a zombie has ended and waits only to be reaped, so it counts
// as gone too.
bool gone_or_zombie(qint64 pid)
{
    const char state = process_state(pid);
    return state == 0 || state == 'Z';
}

// The four ways ending_reaches_what_ignores_the_request ends a tree.
enum class Ending { EndNow, Stop, StopWhilePaused, Destroy };

} // namespace

// Lets Ending be the type of a QTest data column.
Q_DECLARE_METATYPE(Ending)

class TestProcessTree : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Any warning at all during a test fails it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        // A new folder per row, so tools and pid files never carry over from one row to the next.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }
    void cleanup()
    {
        // A failed test leaves nothing running.
        for (const QString &name : {QStringLiteral("gpid"), QStringLiteral("lpid")}) {
            const qint64 pid = read_pid(path(name));
            // pid > 0 matters here: kill() with 0 would signal this test's own process group. A
            // zombie or gone pid is left alone.
            if (pid > 0 && !gone_or_zombie(pid))
                ::kill(pid_t(pid), SIGKILL);
        }
        // Removed only after the kills, so nothing still runs from the folder.
        dir_.reset();
    }

    void exit_codes_and_output_data();
    void exit_codes_and_output();
    void start_failures_data();
    void start_failures();
    void relative_program_is_found_from_the_programs_folder();
    void tree_ends_when_nothing_of_it_runs_data();
    void tree_ends_when_nothing_of_it_runs();
    void ending_reaches_what_ignores_the_request_data();
    void ending_reaches_what_ignores_the_request();
    void separate_streams_kept_apart_and_bounded_data();
    void separate_streams_kept_apart_and_bounded();
    void leader_dies_with_its_owner_data();
    void leader_dies_with_its_owner();

private:
    QString path(const QString &name) const { return dir_->filePath(name); }
    // An executable /bin/sh script; "@DIR@" in the body stands for the test's folder.
    QString write_tool(const QString &name, QByteArray body) const
    {
        // Replaced before writing, so scripts can write pid files into the test's folder by
        // absolute path.
        body.replace("@DIR@", dir_->path().toUtf8());
        QFile file(path(name));
        // qFatal rather than QVERIFY, since QVERIFY can only be used in a function that returns
        // void.
        if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body) < 0)
            qFatal("cannot write %s", qPrintable(file.fileName()));
        file.close();
        // Only these permissions; the "plain" file in start_failures gets no execute bit, which is
        // what makes it fail with EACCES.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file.fileName();
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestProcessTree::exit_codes_and_output_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("polling");
    // Each row runs once with the exit watch and once with polling.
    for (const bool polling : {false, true}) {
        const char *how = polling ? "polling" : "exit watch";
        // The two streams are merged into one pipe, so the output keeps the order in which the
        // shell wrote them.
        QTest::addRow("exit 0, both streams in order, %s", how)
            << QByteArray("echo out; echo err >&2; echo out2\n") << 0
            << QByteArray("out\nerr\nout2\n") << polling;
        QTest::addRow("exit 3, %s", how)
            << QByteArray("printf x; exit 3\n") << 3 << QByteArray("x") << polling;
        // $$ is the shell itself, so the leader kills itself and the code is the negated signal.
        QTest::addRow("killed, %s", how)
            << QByteArray("kill -KILL $$\n") << -SIGKILL << QByteArray() << polling;
        QTest::addRow("terminated, %s", how)
            << QByteArray("kill -TERM $$\n") << -SIGTERM << QByteArray() << polling;
    }
}

void TestProcessTree::exit_codes_and_output()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(QByteArray, output);
    QFETCH(bool, polling);
    // Set before the tree is made and held until the row ends.
    const ExitWatchOff watch(polling);
    ProcessTree tree(ProcessTree::Output::Merged);
    Recorder run(tree);
    tree.start({write_tool(QStringLiteral("tool"), body)});
    QCOMPARE(run.started.count(), 1);
    QVERIFY(tree.running());
    QVERIFY(run.wait_finished());
    QCOMPARE(run.exit_code(), code);
    QVERIFY(!tree.running());
    // Output ended and the last output_ready() may have left bytes unread, so drain once more
    // before comparing.
    QVERIFY(tree.output_ended());
    run.drain();
    QCOMPARE(run.output, output);
    QCOMPARE(run.failed.count(), 0);
    // A value means the request was refused; nullopt means it was sent, as the stop and suspend
    // checks below expect.
    QVERIFY(tree.signal(TreeSignal::Terminate).has_value()); // refused once ended
}

void TestProcessTree::start_failures_data()
{
    QTest::addColumn<QString>("program"); // "@" stands for the test's folder
    QTest::addColumn<QString>("working_dir");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("folder_failed"); // the working folder, not the program, failed
    // The system's text for the error; each expected message is the failing path, a colon and this
    // text.
    const QString missing = qt_error_string(ENOENT);
    const QString denied = qt_error_string(EACCES);
    QTest::newRow("missing file") << QStringLiteral("@/missing") << QString()
                                  << QStringLiteral("@/missing: ") + missing << false;
    QTest::newRow("not executable")
        << QStringLiteral("@/plain") << QString() << QStringLiteral("@/plain: ") + denied << false;
    QTest::newRow("a folder") << QStringLiteral("@/folder") << QString()
                              << QStringLiteral("@/folder: ") + denied << false;
    // A bare name is looked up on the search path and found nowhere.
    QTest::newRow("bare name on no search path")
        << QStringLiteral("zelvo-no-such-tool") << QString()
        << QStringLiteral("zelvo-no-such-tool: ") + missing << false;
    QTest::newRow("working folder missing")
        << QStringLiteral("@/tool") << QStringLiteral("@/nowhere")
        << QStringLiteral("@/nowhere: ") + missing << true;
    QTest::newRow("working folder is a file")
        << QStringLiteral("@/tool") << QStringLiteral("@/plain")
        << QStringLiteral("@/plain: ") + qt_error_string(ENOTDIR) << true;
}

void TestProcessTree::start_failures()
{
    QFETCH(QString, program);
    QFETCH(QString, working_dir);
    QFETCH(QString, message);
    QFETCH(bool, folder_failed);
    // The tool leaves a "ran" file if it ever runs; even when only the working folder fails, it
    // must not run.
    write_tool(QStringLiteral("tool"), "echo > '@DIR@/ran'\n");
    QFile plain(path(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder")));
    // "@" is replaced in all three, so each row's expected message names the real folder.
    program.replace(QLatin1Char('@'), dir_->path());
    working_dir.replace(QLatin1Char('@'), dir_->path());
    message.replace(QLatin1Char('@'), dir_->path());

    ProcessTree tree(ProcessTree::Output::Merged);
    Recorder run(tree);
    tree.start({program}, working_dir);
    // Emitted exactly once and during start(), since nothing here waits before checking.
    QCOMPARE(run.failed.count(), 1);
    QCOMPARE(run.failed.first().first().toString(), message);
    QCOMPARE(tree.start_failure() == ProcessTree::StartFailure::WorkingFolder, folder_failed);
    QCOMPARE(run.started.count(), 0);
    QVERIFY(!tree.running());
    // Gives any late finished() time to arrive; none must come after a failed start.
    QTest::qWait(100);
    QCOMPARE(run.finished.count(), 0);
    QVERIFY(!QFile::exists(path(QStringLiteral("ran"))));
}

// A relative path names the program from the program's own working folder, as it would
// everywhere else, not from the folder the child is started in.
void TestProcessTree::relative_program_is_found_from_the_programs_folder()
{
    // pwd prints the child's working folder, which proves where it was started.
    write_tool(QStringLiteral("tool"), "pwd\n");
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("elsewhere")));
    const QString before = QDir::currentPath();
    // "./tool" resolves only from the temporary folder; it does not exist in "elsewhere".
    QVERIFY(QDir::setCurrent(dir_->path()));
    ProcessTree tree(ProcessTree::Output::Merged);
    Recorder run(tree);
    tree.start({QStringLiteral("./tool")}, path(QStringLiteral("elsewhere")));
    // Restored straight after start(), so a failing check below cannot leave this process in the
    // temporary folder.
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(run.failed.count(), 0);
    QVERIFY(run.wait_finished());
    run.drain();
    QCOMPARE(run.exit_code(), 0);
    QCOMPARE(run.output, path(QStringLiteral("elsewhere")).toUtf8() + '\n');
}

// Whatever ended the leader, the tree ends only once nothing of it runs: what the leader left
// behind is killed first, and finished() never comes while any of it is still there.
void TestProcessTree::tree_ends_when_nothing_of_it_runs_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("kill_leader");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("polling");
    for (const bool polling : {false, true}) {
        const char *how = polling ? "polling" : "exit watch";
        // The background sleep inherits the output pipe and keeps it open after the leader has
        // exited.
        QTest::addRow("leader exits 0, grandchild holds the pipe, %s", how)
            << QByteArray("sleep 1000 &\necho $! > '@DIR@/gpid'\necho started\nexit 0\n") << false
            << 0 << polling;
        QTest::addRow("leader exits 0, grandchild writes on, %s", how)
            << QByteArray("(while :; do echo tick; sleep 0.01; done) &\n"
                          "echo $! > '@DIR@/gpid'\nsleep 0.1\nexit 0\n")
            << false << 0 << polling;
        // The grandchild has no end of the pipe, so only the group shows it still runs.
        QTest::addRow("leader exits 5, grandchild without the pipe, %s", how)
            << QByteArray("sleep 1000 >/dev/null 2>&1 &\necho $! > '@DIR@/gpid'\nexit 5\n") << false
            << 5 << polling;
        // The leader writes its own pid and waits; the test kills it from outside.
        QTest::addRow("leader killed from outside, %s", how)
            << QByteArray("sleep 1000 &\necho $! > '@DIR@/gpid'\necho $$ > '@DIR@/lpid'\nwait\n")
            << true << -SIGKILL << polling;
        // The grandchild ignores SIGTERM, so only SIGKILL ends it.
        QTest::addRow("leader killed, grandchild ignores SIGTERM, %s", how)
            << QByteArray("(trap '' TERM; while :; do sleep 0.05; done) &\n"
                          "echo $! > '@DIR@/gpid'\necho $$ > '@DIR@/lpid'\nwait\n")
            << true << -SIGKILL << polling;
    }
}

void TestProcessTree::tree_ends_when_nothing_of_it_runs()
{
#ifndef Q_OS_LINUX
    QSKIP("the processes are looked at in /proc");
#endif
    QFETCH(QByteArray, body);
    QFETCH(bool, kill_leader);
    QFETCH(int, code);
    QFETCH(bool, polling);
    const ExitWatchOff watch(polling);
    ProcessTree tree(ProcessTree::Output::Merged);
    Recorder run(tree);
    // Looked at the moment the tree says it has ended.
    QList<qint64> members_at_end{-1};
    char grandchild_at_end = '?';
    qint64 group = 0;
    // Runs within the finished() emission, so the group and grandchild are seen at that very
    // moment; group is captured by reference and set after start().
    connect(&tree, &ProcessTree::finished, &tree, [&] {
        members_at_end = live_group_members(group);
        grandchild_at_end = process_state(read_pid(path(QStringLiteral("gpid"))));
    });
    tree.start({write_tool(QStringLiteral("tool"), body)});
    QCOMPARE(run.started.count(), 1);
    group = tree.id().group;
    QVERIFY(group > 0);
    // The grandchild must exist before the leader is killed, or the rows would test nothing.
    QTRY_VERIFY_WITH_TIMEOUT(read_pid(path(QStringLiteral("gpid"))) > 0, WAIT_MS);
    if (kill_leader) {
        QTRY_VERIFY_WITH_TIMEOUT(read_pid(path(QStringLiteral("lpid"))) > 0, WAIT_MS);
        // The leader's pid equals the tree's group id, so killing it kills the leader.
        QCOMPARE(read_pid(path(QStringLiteral("lpid"))), group);
        QVERIFY(::kill(pid_t(group), SIGKILL) == 0);
    }
    QVERIFY(run.wait_finished());
    QCOMPARE(run.exit_code(), code);
    // No member of the group was alive when finished() came.
    QCOMPARE(members_at_end, QList<qint64>{});
    QVERIFY2(grandchild_at_end == 0 || grandchild_at_end == 'Z',
             qPrintable(QStringLiteral("grandchild state %1").arg(grandchild_at_end)));
    // The leader has been reaped: its id names nothing any more.
    QVERIFY(!process_exists(group));
    QCOMPARE(run.failed.count(), 0);
}

// Stop, end_now() and the destructor reach a grandchild that ignores the request to end,
// whether the leader honours the request or not, also while the tree is paused.
void TestProcessTree::ending_reaches_what_ignores_the_request_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("leader_ignores");
    QTest::addColumn<int>("code");
    const struct {
        const char *name;
        Ending ending;
    } endings[] = {{"end_now", Ending::EndNow},
                   {"stop", Ending::Stop},
                   {"stop while paused", Ending::StopWhilePaused},
                   {"destroyed", Ending::Destroy}};
    for (const auto &e : endings) {
        // A leader that honours SIGTERM ends with it; one that ignores it ends only by SIGKILL.
        QTest::addRow("%s, leader goes when asked", e.name) << e.ending << false << -SIGTERM;
        QTest::addRow("%s, leader ignores the request", e.name) << e.ending << true << -SIGKILL;
    }
}

void TestProcessTree::ending_reaches_what_ignores_the_request()
{
#ifndef Q_OS_LINUX
    QSKIP("the processes are looked at in /proc");
#endif
    QFETCH(Ending, ending);
    QFETCH(bool, leader_ignores);
    QFETCH(int, code);
    // "lpid" is written after "gpid", so once "lpid" appears "gpid" is already there and is read
    // without waiting.
    const QByteArray body = QByteArray("(trap '' TERM; while :; do sleep 0.05; done) &\n"
                                       "echo $! > '@DIR@/gpid'\n") +
                            (leader_ignores ? "trap '' TERM\n" : "") +
                            "echo $$ > '@DIR@/lpid'\nwhile :; do sleep 0.05; done\n";
    // Discard: nothing here reads output.
    auto tree = std::make_unique<ProcessTree>(ProcessTree::Output::Discard);
    Recorder run(*tree);
    tree->start({write_tool(QStringLiteral("tool"), body)});
    const qint64 group = tree->id().group;
    QTRY_VERIFY_WITH_TIMEOUT(read_pid(path(QStringLiteral("lpid"))) > 0, WAIT_MS);
    const qint64 grandchild = read_pid(path(QStringLiteral("gpid")));
    QVERIFY(grandchild > 0);

    switch (ending) {
    case Ending::EndNow:
        // finished() is checked straight after, so end_now() emits it before returning, within its
        // 1000 ms grace.
        tree->end_now(std::chrono::milliseconds(1000));
        QCOMPARE(run.finished.count(), 1);
        QCOMPARE(run.exit_code(), code);
        break;
    case Ending::StopWhilePaused:
        // nullopt: the suspend was sent.
        QCOMPARE(tree->signal(TreeSignal::Suspend), std::nullopt);
        // Stopped; or held in the kernel ('D') by a child it was starting with vfork (as the
        // shell starts each "sleep"), which the signal stopped before it ran its program.
        QTRY_VERIFY(process_state(grandchild) == 'T' || process_state(grandchild) == 'D');
        // A paused tree is then stopped like a running one.
        Q_FALLTHROUGH();
    case Ending::Stop:
        // nullopt: the stop was accepted; finished() comes later and is waited for.
        QCOMPARE(tree->stop(std::chrono::milliseconds(300)), std::nullopt);
        QVERIFY(run.wait_finished());
        QCOMPARE(run.exit_code(), code);
        break;
    case Ending::Destroy:
        // The destructor alone must end the group; no finished() is checked.
        tree.reset();
        break;
    }
    // Whatever the ending, nothing of the group is alive, the grandchild is gone and the leader is
    // reaped.
    QCOMPARE(live_group_members(group), QList<qint64>{});
    QVERIFY(gone_or_zombie(grandchild));
    QVERIFY(!process_exists(group));
}

void TestProcessTree::separate_streams_kept_apart_and_bounded_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("code");
    QTest::newRow("small, interleaved")
        << QByteArray("echo answer; echo problem >&2; echo more; exit 4\n") << qint64(1024)
        << QByteArray("answer\nmore\n") << QByteArray("problem\n") << 4;
    // Far more than a pipe holds on each stream: the child is never left blocked on a full
    // pipe, and only the first `limit` bytes of each are kept.
    const qint64 mib = 1024 * 1024;
    // Each expected stream is exactly one MiB: "answer\n" is 7 bytes and "problem\n" 8, so mib - 7
    // and mib - 8 of filler follow, and "late" falls past the limit. Exit 0 shows the shell ran to
    // its end.
    QTest::newRow("floods on both streams")
        << QByteArray("echo answer\necho problem >&2\n"
                      "head -c 3000000 /dev/zero | tr '\\0' o\n"
                      "head -c 2000000 /dev/zero | tr '\\0' e >&2\n"
                      "echo late\n")
        << mib << QByteArray("answer\n") + QByteArray(mib - 7, 'o')
        << QByteArray("problem\n") + QByteArray(mib - 8, 'e') << 0;
}

void TestProcessTree::separate_streams_kept_apart_and_bounded()
{
    QFETCH(QByteArray, body);
    QFETCH(qint64, limit);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, code);
    ProcessTree tree(ProcessTree::Output::Separate);
    // Set before start(), so it holds from the first byte.
    tree.set_capture_limit(limit);
    Recorder run(tree);
    tree.start({write_tool(QStringLiteral("tool"), body)});
    QVERIFY(run.wait_finished());
    QCOMPARE(run.exit_code(), code);
    QCOMPARE(tree.captured(ProcessTree::Stream::StandardOutput), out);
    QCOMPARE(tree.captured(ProcessTree::Stream::StandardError), err);
    // In Separate mode the merged reading gives nothing.
    QCOMPARE(run.output, QByteArray()); // nothing comes through the merged reading
}

// The last resort when the program itself is killed outright: the leader it started goes too,
// whichever of the program's threads started it (the thread stays, as the queue's worker does).
void TestProcessTree::leader_dies_with_its_owner_data()
{
    QTest::addColumn<QString>("thread");
    // One row per thread on which the owner starts its tree.
    QTest::newRow("started on the main thread") << QStringLiteral("main");
    QTest::newRow("started on a worker thread") << QStringLiteral("worker");
}

void TestProcessTree::leader_dies_with_its_owner()
{
#ifndef Q_OS_LINUX
    QSKIP("the parent-death signal is Linux's");
#endif
    QFETCH(QString, thread);
    QProcess owner;
    // The owner is passed the thread choice and the program to run; it prints the leader's pid on
    // its first line.
    owner.setProgram(QStringLiteral(ZELVO_TREE_OWNER));
    owner.setArguments({thread, QStringLiteral("/bin/sleep"), QStringLiteral("1000")});
    owner.start();
    QVERIFY(owner.waitForStarted(WAIT_MS));
    QVERIFY(owner.waitForReadyRead(WAIT_MS));
    const qint64 leader = owner.readLine().trimmed().toLongLong();
    QVERIFY(leader > 0);
    QFile lpid(path(QStringLiteral("lpid")));
    // Recorded for cleanup() before anything else can fail, so a leader that outlives its owner is
    // still killed.
    QVERIFY(lpid.open(QIODevice::WriteOnly) && lpid.write(QByteArray::number(leader)) > 0);
    lpid.close(); // for cleanup(), should the check below fail
    // The leader must be alive before the owner dies, or the check below would prove nothing.
    QVERIFY(!gone_or_zombie(leader));

    owner.kill(); // SIGKILL: the owner has no chance to end its tree
    QVERIFY(owner.waitForFinished(WAIT_MS));
    // The owner ended nothing, so the leader can go only by the parent-death signal, within 5 s.
    QTRY_VERIFY_WITH_TIMEOUT(gone_or_zombie(leader), 5000);
}

QTEST_GUILESS_MAIN(TestProcessTree)
#include "test_process_tree.moc"
