/*
 * Tests probe_ytdlp_info and run_probe_process by writing small /bin/sh scripts into a fresh
 * temporary folder and running them in place of yt-dlp. Each script prints an answer line shaped
 * like TEMPLATE, records what it receives into a file, sleeps, or starts a background child. Each
 * test then compares the result through text(), reads those files back, and checks that no process
 * the script started is still running. init and cleanup give every test and data row its own
 * folder, so fixed names like "pid" never carry over between rows. Most tests that need a shell
 * are skipped off Unix.
 */
#include "queue/probe.h"
#include "support/process_state.h"
#include "support/source_info_text.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <limits>
#include <thread>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

using namespace zelvo;
using namespace zelvo::test;

namespace {

// The empty result that every failing or cancelled probe is expected to give.
const std::optional<zelvo::SourceInfo> NO_INFO;

// The --print template the probe must pass through unchanged. Each script's answer line copies its
// shape: six fields split by '|', in this order.
const QString TEMPLATE =
    QStringLiteral("%(filesize_approx)s|%(filesize)s|%(width)s|%(height)s|%(resolution)s|%(ext)s");

// True only when the file opened and every byte was written; a short write counts as failure.
bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

using zelvo_test::process_exists;

// Puts PATH back however the test ends.
class PathGuard {
public:
    // Records whether PATH existed at all as well as its value, because restoring must tell an
    // unset PATH apart from an empty one.
    PathGuard()
        : saved_(qgetenv("PATH"))
        , had_(qEnvironmentVariableIsSet("PATH"))
    {
    }
    ~PathGuard()
    {
        // An unset PATH is unset again, not set to an empty value.
        if (had_)
            qputenv("PATH", saved_);
        else
            qunsetenv("PATH");
    }
    // Not copyable: two guards would each restore PATH when destroyed.
    PathGuard(const PathGuard &) = delete;
    PathGuard &operator=(const PathGuard &) = delete;

private:
    QByteArray saved_;
    bool had_;
};

} // namespace

class TestProbe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void probe_fake_tool_data();
    void probe_fake_tool();
    void probe_passes_arguments_unchanged();
    void probe_without_usable_tool_data();
    void probe_without_usable_tool();
    void probe_finds_bare_name_on_path();
    void probe_gives_up_after_its_limit();
    void probe_stops_when_cancelled();
    void probe_cancelled_before_start_starts_nothing();
    void probe_answers_on_another_thread();
    void probe_run_keeps_both_streams_data();
    void probe_run_keeps_both_streams();
    void probe_run_says_how_it_ended_data();
    void probe_run_says_how_it_ended();

private:
    // Writes an executable /bin/sh script whose body follows the "#!/bin/sh" line.
    QString write_tool(const QString &relative_path, const QByteArray &body);
    // Resolves inside the current test's temporary folder, so it is only valid between init and
    // cleanup.
    QString path(const QString &relative) const { return dir_->filePath(relative); }
    // Whether the fake tool whose id is in pid_file still exists (running or unreaped); a
    // leftover is killed so that a failing test leaves nothing behind.
    bool child_left_behind(const QString &pid_file);

    // Recreated by init for each test and data row. Reset by cleanup, which removes every script
    // and file written into it.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestProbe::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    // A folder that could not be made fails the test before any script is written.
    QVERIFY(dir_->isValid());
}

void TestProbe::cleanup()
{
    dir_.reset();
}

QString TestProbe::write_tool(const QString &relative_path, const QByteArray &body)
{
    // Parent folders are made first, so nested names and names with spaces such as "my
    // tools/yt-dlp" work.
    const QString file = path(relative_path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A write failure aborts the whole run through qFatal instead of failing only this test.
    if (!write_file(file, "#!/bin/sh\n" + body))
        qFatal("cannot write %s", qPrintable(file));
    // Owner read, write and execute only. Without the execute bit the file cannot be started,
    // which is exactly how tools/plain in probe_without_usable_tool is made.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return file;
}

bool TestProbe::child_left_behind(const QString &pid_file)
{
    bool ok = false;
    // The script wrote its shell's own id ($$). After "exec sleep", that id belongs to the sleep.
    // An unreadable or non-positive id, or a process that no longer exists, gives false.
    const qint64 pid = read_file(pid_file).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0 || !process_exists(pid))
        return false;
#ifdef Q_OS_UNIX
    ::kill(pid_t(pid), SIGKILL);
#endif
    // Even when it was just killed, the child was still there, so the caller's check fails.
    return true;
}

void TestProbe::probe_fake_tool_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<SourceInfo>>("expected");

    const auto row = [](const char *name, const QByteArray &body,
                        const std::optional<SourceInfo> &expected) {
        QTest::newRow(name) << body << expected;
    };
    row("answer", "printf '12345678|NA|640|360|640x360|webm\\n'\n",
        info(12345678, 640, 360, QStringLiteral("webm")));
    // A complete answer line counts for nothing when the exit status is not zero.
    row("exit 1 after a complete line", "printf '12345678|NA|640|360|640x360|webm\\n'\nexit 1\n",
        std::nullopt);
    // Only the last stdout line is parsed. Width and height are NA there, so 854 and 480 come from
    // the resolution field 854x480.
    row("two lines: the last counts",
        "printf '1|1|1|1|1x1|mp4\\n'\nprintf '2048|NA|NA|NA|854x480|mkv\\n'\n",
        info(2048, 854, 480, QStringLiteral("mkv")));
    // Seven fields instead of six rejects the whole answer.
    row("seven fields", "printf '1|1|1|1|1x1|mp4|extra\\n'\n", std::nullopt);
    // The NA size stays empty, 640x360 fills width and height, and the extension keeps the literal
    // text "NA".
    row("NA fields and resolution fallback", "printf 'NA|NA|NA|NA|640x360|NA\\n'\n",
        info({}, 640, 360, QStringLiteral("NA")));
    // A line on stderr is never parsed, even when it looks like an answer. The size 2048 comes
    // from the second field (filesize) because the first is NA.
    row("standard error is ignored",
        "printf 'ERROR: 1|2|3|4|5x6|mp4\\n' >&2\nprintf 'NA|2048|NA|NA|NA|mp4\\n'\n",
        info(2048, {}, {}, QStringLiteral("mp4")));
    // About 4000 lines of roughly 70 bytes each, around 280 KB, go to stderr before the answer. A
    // probe that read only stdout would leave the script blocked writing to a full pipe.
    row("much standard error before the answer",
        "i=0\nwhile [ $i -lt 4000 ]; do\n"
        "  printf '[debug] a long line of diagnostics that fills the pipe %s\\n' $i >&2\n"
        "  i=$((i+1))\ndone\n"
        "printf 'NA|2048|NA|NA|NA|mp4\\n'\n",
        info(2048, {}, {}, QStringLiteral("mp4")));
    row("nothing printed", "exit 0\n", std::nullopt);
    // SIGKILL after printing: a killed tool's answer is discarded.
    row("killed by a signal after answering", "printf '1|1|1|1|1x1|mp4\\n'\nkill -KILL $$\n",
        std::nullopt);
}

void TestProbe::probe_fake_tool()
{
#ifndef Q_OS_UNIX
    // QSKIP returns from the test, so nothing below runs on such builds.
    QSKIP("fake tools are /bin/sh scripts");
#endif
    QFETCH(QByteArray, body);
    QFETCH(std::optional<SourceInfo>, expected);
    const QString tool = write_tool(QStringLiteral("tools/yt-dlp"), body);
    QCOMPARE(text(probe_ytdlp_info(tool, QStringLiteral("https://video.example/v"), QString())),
             text(expected));
}

void TestProbe::probe_passes_arguments_unchanged()
{
#ifndef Q_OS_UNIX
    QSKIP("fake tools are /bin/sh scripts");
#endif
    const QString args_file = path(QStringLiteral("args"));
    // The script writes $0 and each argument on its own line. The folder name has a space, so the
    // program path itself is tested too.
    const QString tool = write_tool(QStringLiteral("my tools/yt-dlp"),
                                    "printf '%s\\n' \"$0\" \"$@\" > '" + args_file.toUtf8() +
                                        "'\nprintf 'NA|NA|NA|NA|NA|mp4\\n'\n");
    const QString cookies = QStringLiteral("/home/u/my cookies.txt");
    // A space, '&' and a literal %(id)s in the URL must all arrive as one unchanged argument.
    const QString url = QStringLiteral("https://video.example/watch?v=a b&c=%(id)s");

    QCOMPARE(text(probe_ytdlp_info(tool, url, cookies)),
             text(info({}, {}, {}, QStringLiteral("mp4"))));
    // SkipEmptyParts drops the empty piece after the final newline.
    const QStringList received =
        QString::fromUtf8(read_file(args_file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The exact order expected: cookies option, the fixed options, the template, then "--" before
    // the URL so that it cannot be read as an option.
    QCOMPARE(received,
             (QStringList{tool, QStringLiteral("--cookies"), cookies,
                          QStringLiteral("--skip-download"), QStringLiteral("--no-warnings"),
                          QStringLiteral("--print"), TEMPLATE, QStringLiteral("--"), url}));
}

void TestProbe::probe_without_usable_tool_data()
{
    QTest::addColumn<QString>("location");
    QTest::newRow("missing file") << QStringLiteral("tools/missing/yt-dlp");
    QTest::newRow("folder") << QStringLiteral("tools/folder");
    // Written with write_file, not write_tool, so it has no execute bit.
    QTest::newRow("file that cannot be started") << QStringLiteral("tools/plain");
    QTest::newRow("bare name on no search path") << QStringLiteral("zelvo-no-such-tool");
}

void TestProbe::probe_without_usable_tool()
{
    QFETCH(QString, location);
    // Every row gets both the folder and the plain file, so each location is checked with the same
    // things present.
    QVERIFY(QDir().mkpath(path(QStringLiteral("tools/folder"))));
    QVERIFY(write_file(path(QStringLiteral("tools/plain")), "printf 'NA|NA|NA|NA|NA|mp4\\n'\n"));
    // A location containing '/' is placed under the temp folder. A bare name is passed as is, to
    // be looked up on the search path, and none matches there.
    const QString resolved = location.contains(QLatin1Char('/')) ? path(location) : location;
    QCOMPARE(text(probe_ytdlp_info(resolved, QStringLiteral("https://video.example/v"), QString())),
             text(NO_INFO));
}

void TestProbe::probe_finds_bare_name_on_path()
{
#ifndef Q_OS_UNIX
    QSKIP("fake tools are /bin/sh scripts");
#endif
    // Only shell built-ins: the search path holds nothing but the fake tool's folder.
    const QString program_file = path(QStringLiteral("program"));
    const QString tool = write_tool(QStringLiteral("bin/zelvo-fake-ytdlp"),
                                    "printf '%s\\n' \"$0\" > '" + program_file.toUtf8() +
                                        "'\nprintf '2048|NA|NA|NA|NA|mp4\\n'\n");
    // Restores PATH when the test returns, including an early return from a failed QCOMPARE.
    PathGuard guard;
    // encodeName turns the folder path into the local file-name bytes that the environment holds.
    qputenv("PATH", QFile::encodeName(path(QStringLiteral("bin"))));

    QCOMPARE(text(probe_ytdlp_info(QStringLiteral("zelvo-fake-ytdlp"),
                                   QStringLiteral("https://video.example/v"), QString())),
             text(info(2048, {}, {}, QStringLiteral("mp4"))));
    // The child is the tool found on the search path.
    QCOMPARE(QString::fromUtf8(read_file(program_file)).trimmed(), tool);
}

void TestProbe::probe_gives_up_after_its_limit()
{
#ifndef Q_OS_UNIX
    QSKIP("fake tools are /bin/sh scripts");
#endif
    const QString pid_file = path(QStringLiteral("pid"));
    // exec replaces the shell with sleep, so the written id stays valid and only an outside kill
    // can end it early.
    const QString tool = write_tool(QStringLiteral("yt-dlp"),
                                    "echo $$ > '" + pid_file.toUtf8() + "'\nexec sleep 600\n");

    // A limit of 2000 ms against a 600 s sleep: only the limit can end this call.
    const auto result = probe_ytdlp_info(tool, QStringLiteral("https://video.example/v"), QString(),
                                         std::chrono::milliseconds(2000));
    QCOMPARE(text(result), text(NO_INFO));
    // Without the pid file, the child check below would pass without checking anything.
    QVERIFY2(QFile::exists(pid_file), "the fake tool did not get to write its process id");
    QVERIFY2(!child_left_behind(pid_file), "the probe left its child running or unreaped");
}

void TestProbe::probe_stops_when_cancelled()
{
#ifndef Q_OS_UNIX
    QSKIP("fake tools are /bin/sh scripts");
#endif
    const QString pid_file = path(QStringLiteral("pid"));
    const QString tool = write_tool(QStringLiteral("yt-dlp"),
                                    "echo $$ > '" + pid_file.toUtf8() + "'\nexec sleep 600\n");

    std::atomic_bool cancel{false};
    std::atomic_bool done{false};
    // Starts as a value that is not NO_INFO, so a thread that never assigned it makes the
    // comparison fail.
    std::optional<SourceInfo> result = info(1, 1, 1, QStringLiteral("not set"));
    // A limit far beyond the test's own time-out: only the flag can end this probe.
    std::thread prober([&] {
        result = probe_ytdlp_info(tool, QStringLiteral("https://video.example/v"), QString(),
                                  std::chrono::hours(1), &cancel);
        done = true;
    });
    // Ends the probe even when a check below fails early.
    const auto stop = qScopeGuard([&] {
        // The flag is set before joining. Joining first would wait out the hour-long limit
        // whenever a check returns early.
        cancel = true;
        if (prober.joinable())
            prober.join();
    });
    // Waits up to 30 s for the script to write its id, so the cancel arrives while the child is
    // running.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pid_file).size() > 0, 30000);
    // The probe must still be running here. If it had already returned, something other than the
    // flag would have ended it.
    QVERIFY(!done);
    cancel = true;
    // After this join the guard finds the thread not joinable and only sets the flag again.
    prober.join();

    QCOMPARE(text(result), text(NO_INFO));
    QVERIFY2(!child_left_behind(pid_file), "the probe left its child running or unreaped");
}

void TestProbe::probe_cancelled_before_start_starts_nothing()
{
#ifndef Q_OS_UNIX
    QSKIP("fake tools are /bin/sh scripts");
#endif
    const QString marker = path(QStringLiteral("started"));
    const QString tool =
        write_tool(QStringLiteral("yt-dlp"),
                   "echo > '" + marker.toUtf8() + "'\nprintf '1|1|1|1|1x1|mp4\\n'\n");
    // Already set when the call begins, and const, so it never changes.
    const std::atomic_bool cancel{true};
    QCOMPARE(text(probe_ytdlp_info(tool, QStringLiteral("https://video.example/v"), QString(),
                                   PROBE_TIME_LIMIT, &cancel)),
             text(NO_INFO));
    // Writing the marker is the script's first step, so a missing marker shows no process was
    // started.
    QVERIFY(!QFile::exists(marker));
}

void TestProbe::probe_answers_on_another_thread()
{
#ifndef Q_OS_UNIX
    QSKIP("fake tools are /bin/sh scripts");
#endif
    const QString tool =
        write_tool(QStringLiteral("yt-dlp"), "printf '4096|NA|1920|1080|1920x1080|mp4\\n'\n");
    std::optional<SourceInfo> result;
    // The whole probe runs on a std::thread, which has no Qt event loop running.
    std::thread prober([&] {
        result = probe_ytdlp_info(tool, QStringLiteral("https://video.example/v"), QString());
    });
    // Joined before reading result, so the thread's write is complete and visible to the
    // comparison.
    prober.join();
    QCOMPARE(text(result), text(info(4096, 1920, 1080, QStringLiteral("mp4"))));
}

// Standard output and standard error come back apart, each cut at the capture limit while the
// rest is read and dropped, so a chatty yt-dlp never blocks on a full pipe.
void TestProbe::probe_run_keeps_both_streams_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("code");
    QTest::newRow("an answer and a warning")
        << QByteArray("printf 'WARNING: slow\\n' >&2\nprintf 'NA|2048|NA|NA|NA|mp4\\n'\n")
        << QByteArray("NA|2048|NA|NA|NA|mp4\n") << QByteArray("WARNING: slow\n") << 0;
    QTest::newRow("an error and exit 1")
        << QByteArray("printf 'ERROR: [generic] Unable to download webpage\\n' >&2\nexit 1\n")
        << QByteArray() << QByteArray("ERROR: [generic] Unable to download webpage\n") << 1;
    // 3,000,000 'd' bytes on stderr: the expected stderr is exactly PROBE_CAPTURE_LIMIT of them,
    // and the stdout answer written afterwards must still arrive whole.
    QTest::newRow("3 MB of diagnostics, then the answer")
        << QByteArray("head -c 3000000 /dev/zero | tr '\\0' d >&2\n"
                      "printf 'NA|2048|NA|NA|NA|mp4\\n'\n")
        << QByteArray("NA|2048|NA|NA|NA|mp4\n") << QByteArray(PROBE_CAPTURE_LIMIT, 'd') << 0;
    // The same cut applies to stdout, with nothing on stderr.
    QTest::newRow("3 MB of answer") << QByteArray("head -c 3000000 /dev/zero | tr '\\0' a\n")
                                    << QByteArray(PROBE_CAPTURE_LIMIT, 'a') << QByteArray() << 0;
}

void TestProbe::probe_run_keeps_both_streams()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, code);
    const QString tool = write_tool(QStringLiteral("yt-dlp"), body);
    const ProbeRun run = run_probe_process(tool, QStringLiteral("https://video.example/v"), {});
    QVERIFY(run.started);
    // None of the abnormal endings may be reported, whatever the exit code.
    QVERIFY(!run.crashed && !run.timed_out && !run.cancelled);
    QCOMPARE(run.exit_code, code);
    QCOMPARE(run.stdout_bytes, out);
    QCOMPARE(run.stderr_bytes, err);
}

// How a probe ended is told apart, and whatever yt-dlp started ends with the probe however it
// ends: here a grandchild that outlives yt-dlp or is left running when the probe gives up.
void TestProbe::probe_run_says_how_it_ended_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("limit_ms");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("code");
    // Starts sleep in the background and writes its id ($!) into the pid file. @DIR@ is replaced
    // with the temp folder in the test function.
    const QByteArray grandchild = "sleep 600 &\necho $! > '@DIR@/pid'\n";
    // yt-dlp exits 0 while the grandchild still sleeps.
    QTest::newRow("answers and leaves a grandchild")
        << grandchild + "printf 'NA|NA|NA|NA|NA|mp4\\n'\n"
        << 60'000 << false << QStringLiteral("exit") << 0;
    // The shell sends SIGUSR1 to itself. The expected exit code is the negated signal number.
    QTest::newRow("crashes and leaves a grandchild")
        << grandchild + "kill -USR1 $$\n"
        << 60'000 << false << QStringLiteral("crashed") << -SIGUSR1;
    // wait blocks on the grandchild, so only the 500 ms limit ends the run, and SIGTERM is
    // expected.
    QTest::newRow("takes longer than its limit")
        << grandchild + "wait\n"
        << 500 << false << QStringLiteral("timed out") << -SIGTERM;
    // The same endless script with a 60 s limit: the cancel flag ends it, again with SIGTERM.
    QTest::newRow("cancelled") << grandchild + "wait\n"
                               << 60'000 << true << QStringLiteral("cancelled") << -SIGTERM;
}

void TestProbe::probe_run_says_how_it_ended()
{
    QFETCH(QByteArray, body);
    QFETCH(int, limit_ms);
    QFETCH(bool, cancel);
    QFETCH(QString, ending);
    QFETCH(int, code);
    const QString pid_file = path(QStringLiteral("pid"));
    // Points the script's pid file at this test's own temporary folder.
    body.replace("@DIR@", dir_->path().toUtf8());
    const QString tool = write_tool(QStringLiteral("yt-dlp"), body);

    std::atomic_bool cancel_flag{false};
    ProbeRun run;
    // Run on another thread so that the main thread can set the flag while the run is blocked.
    std::thread prober([&] {
        run = run_probe_process(tool, QStringLiteral("https://video.example/v"), {},
                                std::chrono::milliseconds(limit_ms), &cancel_flag);
    });
    const auto stop = qScopeGuard([&] {
        cancel_flag = true;
        if (prober.joinable())
            prober.join();
    });
    if (cancel) {
        // Cancels only after the pid file is filled, so the grandchild surely exists when the
        // probe ends.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pid_file).size() > 0, 30000);
        cancel_flag = true;
    }
    // In the other rows the run ends by itself: by exit, crash or time limit.
    prober.join();

    QVERIFY(run.started);
    // crashed is checked first, then timed_out, then cancelled; the first flag set names the
    // ending.
    const QString seen = run.crashed     ? QStringLiteral("crashed")
                         : run.timed_out ? QStringLiteral("timed out")
                         : run.cancelled ? QStringLiteral("cancelled")
                                         : QStringLiteral("exit");
    QCOMPARE(seen, ending);
    QCOMPARE(run.exit_code, code);
    // The grandchild's zombie may wait for an init that does not reap: only running counts.
    const qint64 grandchild = read_file(pid_file).trimmed().toLongLong();
    // Without a recorded id, the state check below would prove nothing.
    QVERIFY(grandchild > 0);
    const char state = zelvo_test::process_state(grandchild);
    if (state != 0 && state != 'Z')
        ::kill(pid_t(grandchild), SIGKILL);
    QVERIFY2(state == 0 || state == 'Z', "the probe left its grandchild running");
}

QTEST_GUILESS_MAIN(TestProbe)
#include "test_probe.moc"
