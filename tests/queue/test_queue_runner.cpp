/*
 * Drives a DownloadQueue against a scripted FakeYtdlp and checks, word for word, what the queue
 * reports: the status log, the debug log, the progress bars, the row states and details, and the
 * queue's completion count. Each test builds a queue from the fake's tools and
 * system_process_control(), attaches a Logs collector to the queue's channel, and appends tasks.
 * It then either calls run_to_end, or calls start and acts mid-run before waiting on run_finished.
 * The helpers in the anonymous namespace rebuild each expected block piece by piece, so one
 * comparison covers both order and wording. Most tests close the queue's scope before checking
 * fake.survivors(), so destroying the queue must leave no child process running.
 */
#include "fake_ytdlp.h"

#include "queue/download_queue.h"
#include "queue/queue_runner.h"
#include "support/stop_texts.h"
#include "ytdlp/run_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <optional>

#include <unistd.h>

using namespace zelvo;
using namespace zelvo::test;
using namespace zelvo_test;

namespace {

// First line of the result block for a download that ended with code 0. saved() adds the saved-as
// line after it; a code-0 task expected without that line gets only this line plus a blank line.
const QString SUCCESS_LINE = QStringLiteral("\u2714 Download completed successfully.\n");
// Closes every run that reached its end; the note about tasks added during the run comes after it,
// not before.
const QString FINISHED = QStringLiteral("Queue finished.\n");

// What follows the failure line: why, and what to do.
const QString OTHER_FAILURE =
    QStringLiteral("yt-dlp stopped with an error.\n"
                   "What to do: Look in the Debug Log for yt-dlp's message, then try again.\n");
// Reason given for a process ended by a signal; the single_outcomes table pairs it with exit code
// -9 and no Reason line in the debug log.
const QString ENDED = QStringLiteral(
    "yt-dlp was ended before it could finish.\n"
    "What to do: Try again; if it happens again, close other programs to free some memory.\n");
// Reason used both when the fake reports that it could not create the folder and when the queue
// itself cannot start yt-dlp inside the destination.
const QString NOT_WRITABLE =
    QStringLiteral("The video could not be saved in the destination folder.\n"
                   "What to do: Choose a destination folder you can save files in.\n");
// Reason for a program the run could not launch at all; program_that_cannot_be_run expects it with
// exit code 1 for every task.
const QString NOT_STARTED =
    QStringLiteral("yt-dlp could not be started.\n"
                   "What to do: Check that yt-dlp is installed and can be run, then try again.\n");

// The result block of an "ok-*" download, which names its file relative to the folder it runs in.
QString saved(const DownloadTask &t)
{
    // The ok-* fake names its file after the URL, so for url "ok-a" and dest "D/out a" this gives
    // "Saved as: D/out a/ok-a.mp4" followed by a blank line that ends the block.
    return SUCCESS_LINE + QStringLiteral("Saved as: %1/%2.mp4\n\n").arg(t.dest, t.url);
}

// failed(2) gives "❌ Download failed with exit code 2.", then the two lines of OTHER_FAILURE, then
// a blank line that separates it from the next start block.
QString failed(int code, const QString &why = OTHER_FAILURE)
{
    return QStringLiteral("\u274C Download failed with exit code %1.\n").arg(code) + why +
           QLatin1Char('\n');
}

// The debug log's result block; `key` is the tool's line that tells why it failed.
QString info(int code, const QString &key = {})
{
    // info(0) is "[INFO] yt-dlp finished with exit code 0." plus a blank line; a non-empty key
    // adds a Reason line before that blank line, and an empty key leaves it out.
    QString block = QStringLiteral("[INFO] yt-dlp finished with exit code %1.\n").arg(code);
    if (!key.isEmpty())
        block += QStringLiteral("[INFO] Reason: ") + key + QLatin1Char('\n');
    return block + QLatin1Char('\n');
}

// The callers pass the task's place in the queue and the queue's length at that moment, e.g.
// start_block(2, 3, b) for the second of three; after rows are removed the numbers follow the
// current queue, not the original one.
QString start_block(int position, int total, const DownloadTask &t)
{
    return QStringLiteral("Starting download %1/%2\nURL: %3\nDestination: %4\nSource: %5\nTarget: "
                          "%6\n\n")
        .arg(position)
        .arg(total)
        .arg(t.url, t.dest, t.src_summary, t.target_summary);
}

// The fake answers "--version" with a release older than 90 days.
const QString FAKE_VERSION = QStringLiteral("2026.08.19 (older than 90 days)");

// Header the debug log writes before each process's output. The ffmpeg location always comes right
// after the program in the CMD line, ahead of cmd_tail. The multi-argument arg fills every %1 in
// one pass, and text it inserts is not scanned again, so the "%(title)s" in cmd_tail stays as it
// is. program_that_cannot_be_run passes "unknown" because the version query fails there too.
QString debug_block(const FakeYtdlp &fake, const QString &cmd_tail,
                    const QString &version = FAKE_VERSION)
{
    return QStringLiteral(
               "yt-dlp: %1\nyt-dlp version: %4\nFFmpeg: %2\nCMD: %1 --ffmpeg-location %2 %3\n\n")
        .arg(fake.ytdlp(), fake.ffmpeg(), cmd_tail, version);
}

// What the "ok-*" fake prints for a URL, run in `dest`; its last line has no end of its own.
QString ok_output(const QString &url, const QString &dest)
{
    // The three percentages become 0.5, 42.5 and 100 in logs.bars for each ok-* task. "done"
    // repeats the URL, and the first line shows the folder the process was started in, which must
    // be the destination.
    return QStringLiteral("cwd %1\n[download] Destination: %2.mp4\n[download]   0.5% of 1.00MiB\n"
                          "[download]  42.5% of 1.00MiB\n[download] 100% of 1.00MiB\ndone %2\n")
        .arg(dest, url);
}

// The two status lines a stop adds after the start block; STOPPING ends with the blank line, and
// the kept-file note and FINISHED follow it.
const QString STOP_LINE = QStringLiteral("\u23F9 Stop requested for current download.\n");
const QString STOPPING = QStringLiteral("\u23F9 Queue stop requested. Stopping.\n\n");

// Writes `text` into `path`, made if need be; `age` back in time when given.
void write_file(const QString &path, const QByteArray &text, std::optional<int> age_s = {})
{
    // mkpath does nothing when the folder already exists, so paths below the destination or the
    // fake's root both work.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    QVERIFY(file.flush()); // a write after the time would set it again
    if (age_s) {
        // The time is set back after the flush, so the file looks older than the task's start;
        // "output older than the task" relies on this to show that such a file is left alone.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-*age_s),
                                 QFileDevice::FileModificationTime));
    }
}

// The message for a program that cannot be started: the file is not executable.
QString start_failure_message(const QString &program)
{
    // Built at run time from the system's own text for EACCES, so the comparison holds whatever
    // wording the platform uses for a file without execute permission.
    return program + QStringLiteral(": ") + qt_error_string(EACCES);
}

} // namespace

// QTest runs each private slot as a test in declaration order; a slot ending in _data fills a
// table whose rows QTest feeds, one at a time, to the slot of the same name, and init runs before
// every test.
class TestQueueRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What the run reads of the yt-dlp file to tell how it was installed: the link's end and the
    // first bytes, not the whole file.
    void gathered_facts()
    {
        // The explicit length of 31 keeps the three trailing zero bytes, which the plain const
        // char* constructor would cut off at the first NUL.
        const QByteArray zipapp("#!/usr/bin/env python3\nPK\x03\x04\x14\0\0\0", 31);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString real = dir.filePath(QStringLiteral("real-yt-dlp"));
        {
            QFile file(real);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(zipapp);
            // The filler makes the file much larger than what gathering reads, so a head exactly
            // MAX_HEAD_BYTES long shows the read stops at that limit.
            file.write(QByteArray(100'000, 'z'));
        }
        const QString first_link = dir.filePath(QStringLiteral("link"));
        const QString second_link = dir.filePath(QStringLiteral("yt-dlp"));
        // second_link points to first_link, which points to real: a chain of two links.
        QVERIFY(QFile::link(real, first_link));
        QVERIFY(QFile::link(first_link, second_link));

        const zelvo::YtdlpInstallFacts plain = zelvo::gather_ytdlp_install_facts(real);
        QCOMPARE(plain.path, real);
        // A path that is not a link gives an empty target.
        QCOMPARE(plain.target, QString());
        QCOMPARE(plain.head.size(), zelvo::MAX_HEAD_BYTES);
        QVERIFY(plain.head.startsWith(zipapp));

        const zelvo::YtdlpInstallFacts linked = zelvo::gather_ytdlp_install_facts(second_link);
        QCOMPARE(linked.path, second_link);
        // The target is the canonical path of the real file, so the whole chain is followed, not
        // just its first step.
        QCOMPARE(linked.target, QFileInfo(real).canonicalFilePath());
        // The kind comes from the head bytes, so reaching the file through links still gives
        // ReleaseFile.
        QCOMPARE(zelvo::classify_ytdlp_install(linked).kind, zelvo::YtdlpInstall::ReleaseFile);

        const zelvo::YtdlpInstallFacts missing =
            zelvo::gather_ytdlp_install_facts(dir.filePath(QStringLiteral("none")));
        // A path that does not exist gives an empty head and the Unknown kind, not an error.
        QVERIFY(missing.head.isEmpty());
        QCOMPARE(zelvo::classify_ytdlp_install(missing).kind, zelvo::YtdlpInstall::Unknown);
    }

    // Any Qt warning (a timer or process left to the wrong thread, ...) is a failure.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // Tasks a and c share a destination with a space in its name; b's destination does not exist
    // yet and must be created by the run. c fails with exit code 2. The whole queue then runs a
    // second time.
    void whole_run_of_three_tasks_and_a_restart()
    {
        FakeYtdlp fake;
        // The space in the file name checks that the cookies path reaches the command as one
        // argument; opening it WriteOnly creates it empty.
        QFile cookies(fake.path() + QStringLiteral("/cookies file.txt"));
        QVERIFY(cookies.open(QIODevice::WriteOnly));
        {
            // The queue lives in its own scope, so its destructor has run before survivors() is
            // checked.
            DownloadQueue queue(fake.tools(), system_process_control());
            Logs logs(queue.channel());

            DownloadTask a =
                task_for(QStringLiteral("ok-a"), fake.path() + QStringLiteral("/out a"));
            a.src_summary = QStringLiteral("1.5 MB, mp4, 640x360");
            a.target_summary = QStringLiteral("Original container, best available");
            DownloadTask b =
                task_for(QStringLiteral("ok-b"), fake.path() + QStringLiteral("/new/deeper"));
            b.format = QStringLiteral("MP4 (recode)");
            b.res = QStringLiteral("480p");
            b.cookies = cookies.fileName();
            const DownloadTask c =
                task_for(QStringLiteral("exit2"), fake.path() + QStringLiteral("/out a"));
            queue.append(a);
            queue.append(b);
            queue.append(c);

            QVERIFY(run_to_end(queue));
            QVERIFY(QFileInfo(b.dest).isDir());

            // Positions count across the whole queue (1/3, 2/3, 3/3), and c's failure uses the
            // default reason.
            const QString status = start_block(1, 3, a) + saved(a) + start_block(2, 3, b) +
                                   saved(b) + start_block(3, 3, c) + failed(2) + FINISHED;
            // b's command shows how its options map: 480p becomes [height<=?480] on both sides of
            // the format, "MP4 (recode)" adds --recode-video mp4, --cookies sits between -o and
            // -f, and "--" always precedes the URL.
            const QString debug =
                debug_block(fake, QStringLiteral("--impersonate Chrome-120 -o %1/%(title)s.%(ext)s "
                                                 "-f bestvideo+bestaudio/best -- ok-a")
                                      .arg(a.dest)) +
                ok_output(a.url, a.dest) + info(0) +
                debug_block(fake,
                            QStringLiteral("--impersonate Chrome-120 -o %1/%(title)s.%(ext)s "
                                           "--cookies %2 -f "
                                           "bestvideo[height<=?480]+bestaudio/best[height<=?480] "
                                           "--recode-video mp4 -- ok-b")
                                .arg(b.dest, b.cookies)) +
                ok_output(b.url, b.dest) + info(0) +
                debug_block(fake, QStringLiteral("--impersonate Chrome-120 -o %1/%(title)s.%(ext)s "
                                                 "-f bestvideo+bestaudio/best -- exit2")
                                      .arg(c.dest)) +
                QStringLiteral("ERROR: failing on purpose\n") +
                info(2, QStringLiteral("ERROR: failing on purpose"));
            QCOMPARE(logs.status, status);
            QCOMPARE(logs.debug, debug);
            // Three values per ok-* task, from ok_output; the failing exit2 task adds none.
            QCOMPARE(logs.bars, (QList<double>{0.5, 42.5, 100, 0.5, 42.5, 100}));
            // One bar reset per task, three in all.
            QCOMPARE(logs.resets, 3);
            QCOMPARE(logs.queue_status, 4); // one per task, one at the end
            QCOMPARE(logs.runs_started, 1);
            QCOMPARE(logs.first_kind, Update::Kind::RunStarted);
            QVERIFY(!queue.running());
            // After the run the index stays on the last task it ran, not one past it.
            QCOMPARE(queue.current_index(), 2);
            // The failed third task does not count as completed.
            QCOMPARE(queue.status().text(), QStringLiteral("Queue: 2 / 3 completed"));
            // Two of three tasks completed: 200.0 / 3 is about 66.67 percent.
            QCOMPARE(queue.status().percentage, 200.0 / 3);

            // A run that reached the end is followed by one over the whole queue again.
            logs.clear();
            // A finished run leaves nothing waiting, so a new Start goes over all three tasks and
            // the logs are the same again.
            QVERIFY(run_to_end(queue));
            QCOMPARE(logs.status, status);
            QCOMPARE(logs.debug, debug);
        }
        // An empty list means no child process started by the queue is still alive.
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // One task each; what lands in the debug log between the start block and the [INFO] line,
    // and what the two result blocks say.
    void single_outcomes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("dest"); // "@" stands for the fake's folder
        // The exact output the fake prints, i.e. what sits between the debug header and the [INFO]
        // lines.
        QTest::addColumn<QString>("output");
        // The process's exit code; -9 stands for an end by signal, and 0 selects the success block
        // instead of a failure block.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("why"); // the status log's lines after the result line
        QTest::addColumn<QString>("key"); // the debug log's reason
        // Menu → Update yt-dlp can update the fake, as the window tells the queue at Start.
        QTest::addColumn<bool>("menu");

        // A plain failure: the reason line is yt-dlp's own ERROR line without its newline.
        QTest::newRow("exit 1") << QStringLiteral("exit1") << QStringLiteral("@")
                                << QStringLiteral("ERROR: failing on purpose\n") << 1
                                << OTHER_FAILURE << QStringLiteral("ERROR: failing on purpose")
                                << false;
        // An update usually helps here, and the fake is an old yt-dlp: the step says how.
        QTest::newRow("refused, old yt-dlp")
            << QStringLiteral("forbidden") << QStringLiteral("@")
            << QStringLiteral("ERROR: [generic] forbidden: Unable to download webpage: HTTP Error "
                              "403: Forbidden\n")
            << 1
            << QStringLiteral("The site refused to send the video (HTTP error 403).\nWhat to do: "
                              "This yt-dlp (2026.08.19) is older than 90 days; update it, or place "
                              "the newest release file beside this program as yt-dlp.\n")
            << QStringLiteral("ERROR: [generic] forbidden: Unable to download webpage: HTTP Error "
                              "403: Forbidden")
            << false;
        // The same where the program can update this yt-dlp itself: the menu entry is the step.
        QTest::newRow("refused, old yt-dlp, the menu updates it")
            << QStringLiteral("forbidden") << QStringLiteral("@")
            << QStringLiteral("ERROR: [generic] forbidden: Unable to download webpage: HTTP Error "
                              "403: Forbidden\n")
            << 1
            << QStringLiteral("The site refused to send the video (HTTP error 403).\nWhat to do: "
                              "Choose Menu \u2192 Update yt-dlp, then try again.\n")
            << QStringLiteral("ERROR: [generic] forbidden: Unable to download webpage: HTTP Error "
                              "403: Forbidden")
            << true;
        // No output and no Reason line in the debug log: only the exit code tells the signal end.
        QTest::newRow("killed by a signal") << QStringLiteral("signal") << QStringLiteral("@")
                                            << QString() << -9 << ENDED << QString() << false;
        // The expected text has U+FFFD where the fake's invalid bytes were, with the valid é kept;
        // the code is 0 and there is no reason text.
        QTest::newRow("bytes that are not UTF-8")
            << QStringLiteral("badbytes") << QStringLiteral("@")
            << QStringLiteral("caf\u00e9 \uFFFD end\n") << 0 << QString() << QString() << false;
        // The fake's own yt-dlp file is used as the destination. The queue's error line starts
        // with an empty line, and the Reason omits the "[ERROR] " prefix.
        QTest::newRow("destination is a file")
            << QStringLiteral("ok-x") << QStringLiteral("@/yt-dlp")
            << QStringLiteral("\n[ERROR] Could not create destination folder: @/yt-dlp\n") << 1
            << NOT_WRITABLE << QStringLiteral("Could not create destination folder: @/yt-dlp")
            << false;
        // A destination below a regular file (the fake's ffmpeg) also cannot be created and gives
        // the same reason.
        QTest::newRow("destination below a file")
            << QStringLiteral("ok-x") << QStringLiteral("@/ffmpeg/sub")
            << QStringLiteral("\n[ERROR] Could not create destination folder: @/ffmpeg/sub\n") << 1
            << NOT_WRITABLE << QStringLiteral("Could not create destination folder: @/ffmpeg/sub")
            << false;
    }

    void single_outcomes()
    {
        QFETCH(QString, url);
        QFETCH(QString, dest);
        QFETCH(QString, output);
        QFETCH(int, code);
        QFETCH(QString, why);
        QFETCH(QString, key);
        QFETCH(bool, menu);
        FakeYtdlp fake;
        // Placeholders are filled only in dest, output and key; no row has "@" in its why text.
        dest.replace(QLatin1Char('@'), fake.path());
        output.replace(QLatin1Char('@'), fake.path());
        key.replace(QLatin1Char('@'), fake.path());
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            // This flag chooses which "What to do" step the forbidden rows expect.
            queue.set_ytdlp_menu_updates(menu);
            Logs logs(queue.channel());
            const DownloadTask task = task_for(url, dest);
            // A task that must still succeed after whatever happened to the first one.
            const DownloadTask next = task_for(QStringLiteral("ok-next"), fake.path());
            queue.append(task);
            queue.append(next);
            QVERIFY(run_to_end(queue));

            const QString cmd = QStringLiteral("--impersonate Chrome-120 -o %1/%(title)s.%(ext)s "
                                               "-f bestvideo+bestaudio/best -- %2")
                                    .arg(dest, url);
            // Only a prefix is compared, because the second task's blocks follow in the same log.
            QVERIFY2(logs.debug.startsWith(debug_block(fake, cmd) + output + info(code, key)),
                     qPrintable(logs.debug));
            // For code 0 the expected block is only the success line and a blank line, with no
            // saved-as line.
            const QString result = code == 0 ? SUCCESS_LINE + QLatin1Char('\n') : failed(code, why);
            QVERIFY2(logs.status.startsWith(start_block(1, 2, task) + result +
                                            QStringLiteral("Starting download 2/2\n")),
                     qPrintable(logs.status));
            // No single failure ends the run.
            QVERIFY(logs.status.endsWith(saved(next) + FINISHED));
            const QList<DownloadQueue::Row> rows = queue.rows();
            QCOMPARE(rows[0].state, code == 0 ? TaskState::Done : TaskState::Failed);
            // The row's detail is the reason and the step without the final newline; for the
            // code-0 row it is empty.
            QCOMPARE(rows[0].detail, why.trimmed());
            QCOMPARE(rows[1].state, TaskState::Done);
            QCOMPARE(rows[1].detail, QStringLiteral("Saved as: %1/ok-next.mp4").arg(fake.path()));
            // The window hears of a failure an update usually cures, and of no other.
            QCOMPARE(logs.update_may_help, url == QLatin1String("forbidden") ? 1 : 0);
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // The destination exists when the run looks, but yt-dlp cannot be started inside it: the
    // folder is the reason, not yt-dlp.
    void folder_that_cannot_be_entered_data()
    {
        QTest::addColumn<bool>("locked"); // else removed between its creation and the start
        QTest::newRow("removed after it was made") << false;
        QTest::newRow("no permission to enter it") << true;
    }

    void folder_that_cannot_be_entered()
    {
        QFETCH(bool, locked);
        // Permission bits do not stop root, so the locked case could not fail there.
        if (locked && ::geteuid() == 0)
            QSKIP("root enters a folder of mode 000; run as another user to check it");
        FakeYtdlp fake;
        const QString folder = fake.path() + QStringLiteral("/dest");
        QVERIFY(QDir().mkpath(folder));
        if (locked)
            QVERIFY(QFile::setPermissions(folder, {}));
        else
            QVERIFY(QDir(folder).removeRecursively());
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            // What a folder that vanishes right after it was made looks like to the run.
            queue.set_folder_maker([](const QString &) { return true; });
            Logs logs(queue.channel());
            const DownloadTask task = task_for(QStringLiteral("ok-a"), folder);
            queue.append(task);
            QVERIFY(run_to_end(queue));
            // The whole status log must be exactly one failure with exit code 1 and the folder
            // reason.
            QVERIFY2(logs.status == start_block(1, 1, task) + failed(1, NOT_WRITABLE) + FINISHED,
                     qPrintable(logs.status));
            QCOMPARE(queue.rows().first().state, TaskState::Failed);
        }
        // Gives the owner back read, write and enter rights so the folder is no longer mode 000
        // after the test; in the removed case the call fails and its result is not checked.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    void program_that_cannot_be_run()
    {
        FakeYtdlp fake;
        // Replaces yt-dlp with a script the run cannot execute; start_failure_message expects
        // EACCES.
        fake.write(QStringLiteral("yt-dlp"), "#!/bin/sh\nexit 0\n", false);
        const QString message = start_failure_message(fake.ytdlp());
        // An empty system message would make the comparisons below pass for the wrong reason.
        QVERIFY(!message.isEmpty());
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            Logs logs(queue.channel());
            const DownloadTask a = task_for(QStringLiteral("ok-a"), fake.path());
            const DownloadTask b = task_for(QStringLiteral("ok-b"), fake.path());
            queue.append(a);
            queue.append(b);
            QVERIFY(run_to_end(queue));

            // The start failure does not end the run: both tasks fail with code 1 and the reason
            // NOT_STARTED.
            QCOMPARE(logs.status, start_block(1, 2, a) + failed(1, NOT_STARTED) +
                                      start_block(2, 2, b) + failed(1, NOT_STARTED) + FINISHED);
            // The queue's own error line, preceded by an empty line, with the system message as
            // the debug log's reason.
            const QString error = QStringLiteral("\n[ERROR] %1\n").arg(message);
            // The impersonation question failed as well, so the pair is left out.
            QCOMPARE(
                logs.debug,
                QStringLiteral("[INFO] Impersonation (--impersonate Chrome-120) is unavailable "
                               "in this yt-dlp; downloads go on without it.\n") +
                    debug_block(fake,
                                QStringLiteral("-o %1/%(title)s.%(ext)s -f "
                                               "bestvideo+bestaudio/best -- ok-a")
                                    .arg(fake.path()),
                                QStringLiteral("unknown")) +
                    error + info(1, message) +
                    debug_block(fake,
                                QStringLiteral("-o %1/%(title)s.%(ext)s -f "
                                               "bestvideo+bestaudio/best -- ok-b")
                                    .arg(fake.path()),
                                QStringLiteral("unknown")) +
                    error + info(1, message));
        }
    }

    void impersonation_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("supported");
        QTest::newRow("supported") << int(FakeYtdlp::Impersonation::Supported) << true;
        QTest::newRow("no such option") << int(FakeYtdlp::Impersonation::Unsupported) << false;
        QTest::newRow("no answer") << int(FakeYtdlp::Impersonation::Hangs) << false;
    }

    void impersonation()
    {
        QFETCH(int, answer);
        QFETCH(bool, supported);
        // Each row selects how the fake answers the impersonation question.
        FakeYtdlp fake(static_cast<FakeYtdlp::Impersonation>(answer));
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            // The 500 ms limit keeps the "no answer" row short; after it the run goes on as if the
            // option were unsupported.
            queue.set_impersonation_check_limit(std::chrono::milliseconds(500));
            Logs logs(queue.channel());
            queue.append(task_for(QStringLiteral("exit0"), fake.path()));
            queue.append(task_for(QStringLiteral("exit0"), fake.path()));
            QVERIFY(run_to_end(queue));

            const QString pair =
                supported ? QStringLiteral("--impersonate Chrome-120 ") : QString();
            const QString block = debug_block(
                fake, pair + QStringLiteral("-o %1/%(title)s.%(ext)s -f bestvideo+bestaudio/best "
                                            "-- exit0")
                                 .arg(fake.path()));
            // The exit0 fake prints an ERROR line but ends with 0, so info(0) carries no Reason
            // line.
            const QString each = block + QStringLiteral("ERROR: failing on purpose\n") + info(0);
            const QString note =
                supported ? QString()
                          : QStringLiteral("[INFO] Impersonation (--impersonate Chrome-120) is "
                                           "unavailable in this yt-dlp; downloads go on without "
                                           "it.\n");
            // The unavailable note appears once at the top, before the first task's block, not
            // once per task.
            QCOMPARE(logs.debug, note + each + each);
            // 4 = 2 + 2: the questions are asked once for the run, not per task.
            QCOMPARE(fake.pids().size(), 4); // the two questions, then one process per task
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    void start_refusals()
    {
        FakeYtdlp fake;
        const QString missing = fake.path() + QStringLiteral("/missing");
        const QString folder = fake.path();
        // A null process control is enough here, since every check refuses before anything is
        // launched.
        QCOMPARE(DownloadQueue({missing, missing}, nullptr).start(),
                 DownloadQueue::StartResult::YtdlpMissing);
        // A folder where the yt-dlp program should be counts as missing.
        QCOMPARE(DownloadQueue({folder, fake.ffmpeg()}, nullptr).start(),
                 DownloadQueue::StartResult::YtdlpMissing);
        QCOMPARE(DownloadQueue({fake.ytdlp(), missing}, nullptr).start(),
                 DownloadQueue::StartResult::FfmpegMissing);
        // With both tools present, an empty queue is the next refusal.
        QCOMPARE(DownloadQueue(fake.tools(), nullptr).start(), DownloadQueue::StartResult::Empty);

        {
            DownloadQueue queue(fake.tools(), system_process_control());
            Logs logs(queue.channel());
            // The hang fake keeps running until it is stopped, so the queue stays in a run.
            queue.append(task_for(QStringLiteral("hang"), fake.path()));
            QSignalSpy finished(&queue, &DownloadQueue::run_finished);
            QCOMPARE(queue.start(), DownloadQueue::StartResult::Started);
            QTRY_VERIFY_WITH_TIMEOUT(logs.debug.contains(QStringLiteral("hanging")),
                                     RUN_TIMEOUT_MS);
            QVERIFY(queue.running());
            // A second Start during a run is refused and leaves the run at its first task.
            QCOMPARE(queue.start(), DownloadQueue::StartResult::AlreadyRunning);
            QCOMPARE(queue.current_index(), 0);

            // The tool tests come before the running test.
            QVERIFY(QFile::rename(fake.ffmpeg(), missing));
            QCOMPARE(queue.start(), DownloadQueue::StartResult::FfmpegMissing);
            QVERIFY(QFile::remove(fake.ytdlp()));
            QCOMPARE(queue.start(), DownloadQueue::StartResult::YtdlpMissing);

            // Stops the hanging child so the run can finish; it still finishes even though both
            // tools are gone by now.
            queue.stop_queue();
            // wait returns false if the signal was already emitted before it began, so the count
            // covers that case.
            QVERIFY(finished.wait(RUN_TIMEOUT_MS) || finished.count() == 1);
            // The run ends exactly once.
            QCOMPARE(finished.count(), 1);
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // A hundred thousand lines reach the debug log whole and in order, in few hand-overs.
    void flood_of_output()
    {
        FakeYtdlp fake;
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            Logs logs(queue.channel());
            queue.append(task_for(QStringLiteral("flood"), fake.path()));
            QVERIFY(run_to_end(queue));

            QString numbers;
            // The expected text is every number from 1 to 100,000, each on its own line.
            for (int i = 1; i <= 100'000; ++i)
                numbers += QString::number(i) + QLatin1Char('\n');
            // The numbers must sit as one unbroken run between the header's blank line and the
            // [INFO] block, so no line is lost, doubled or split by another message.
            QVERIFY(logs.debug.contains(QStringLiteral("-- flood\n\n") + numbers + info(0)));
            // Fewer than 10,000 batches means an average of more than ten lines per hand-over to
            // the log.
            QVERIFY2(logs.batches < 10'000, qPrintable(QString::number(logs.batches)));
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // The run takes the tasks that were there when it started, follows them when rows above
    // are removed, passes over removed ones and leaves added ones to the next run.
    void edits_during_a_run()
    {
        FakeYtdlp fake;
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            Logs logs(queue.channel());
            // waitfile blocks until fake.release(), which holds the run at the second task while
            // the list is edited.
            for (const char *url : {"ok-a", "waitfile", "ok-c", "ok-d"})
                queue.append(task_for(QString::fromLatin1(url), fake.path()));
            QSignalSpy finished(&queue, &DownloadQueue::run_finished);
            QCOMPARE(queue.start(), DownloadQueue::StartResult::Started);
            QTRY_VERIFY_WITH_TIMEOUT(logs.debug.contains(QStringLiteral("waiting")),
                                     RUN_TIMEOUT_MS);

            // ok-a is done and waitfile is in hand.
            QCOMPARE(queue.current_index(), 1);
            QCOMPARE(queue.status().text(), QStringLiteral("Queue: 1 / 4 completed"));
            // The task in hand cannot be removed.
            QCOMPARE(queue.remove_at(1), DownloadQueue::RemoveResult::InHand);
            QCOMPARE(queue.remove_at(0), DownloadQueue::RemoveResult::Removed); // above
            // Removing the row above moves the index down by one, so it still points to waitfile.
            QCOMPARE(queue.current_index(), 0);
            // After the shift the list is waitfile, ok-c, ok-d, so index 2 is ok-d.
            QCOMPARE(queue.remove_at(2), DownloadQueue::RemoveResult::Removed); // ok-d
            queue.append(task_for(QStringLiteral("ok-e"), fake.path()));
            // The list is now waitfile, ok-c and ok-e; ok-a's completion left with its row.
            QCOMPARE(queue.status().text(), QStringLiteral("Queue: 0 / 3 completed"));
            fake.release();
            QVERIFY(finished.wait(RUN_TIMEOUT_MS) || finished.count() == 1);

            // ok-a, waitfile and ok-c ran; ok-d was removed before its turn, and ok-e came after
            // the start.
            QCOMPARE(logs.status.count(QStringLiteral("Starting download")), 3);
            // ok-c is numbered by its current place in the shortened queue.
            QVERIFY(logs.status.contains(QStringLiteral("Starting download 2/3\nURL: ok-c\n")));
            // The task added meanwhile is left for the next Start, and the end says so.
            QVERIFY2(logs.status.endsWith(saved(task_for(QStringLiteral("ok-c"), fake.path())) +
                                          FINISHED +
                                          QStringLiteral("1 video added during this run is still "
                                                         "waiting; Start Queue downloads it.\n")),
                     qPrintable(logs.status));
            QVERIFY(!logs.status.contains(QStringLiteral("ok-d")));
            QVERIFY(!logs.status.contains(QStringLiteral("ok-e")));
            // The index ends on ok-c, the last task this run took.
            QCOMPARE(queue.current_index(), 1);
            QCOMPARE(queue.status().text(), QStringLiteral("Queue: 2 / 3 completed"));

            // The next run takes only what was added.
            logs.clear();
            QVERIFY(run_to_end(queue));
            QCOMPARE(logs.status.count(QStringLiteral("Starting download")), 1);
            // The next run takes only ok-e, numbered by its place in the queue.
            QVERIFY(logs.status.startsWith(QStringLiteral("Starting download 3/3\nURL: ok-e\n")));
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // A task added the moment Start has returned belongs to the next run.
    void task_added_right_after_start()
    {
        FakeYtdlp fake;
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            Logs logs(queue.channel());
            queue.append(task_for(QStringLiteral("ok-a"), fake.path()));
            QSignalSpy finished(&queue, &DownloadQueue::run_finished);
            QCOMPARE(queue.start(), DownloadQueue::StartResult::Started);
            // Appended as soon as start returns, before the event loop has turned.
            queue.append(task_for(QStringLiteral("ok-b"), fake.path()));
            QVERIFY(finished.wait(RUN_TIMEOUT_MS) || finished.count() == 1);
            QCOMPARE(logs.status.count(QStringLiteral("Starting download")), 1);
            QVERIFY(!logs.status.contains(QStringLiteral("URL: ok-b")));

            logs.clear();
            QVERIFY(run_to_end(queue));
            // The first run left ok-b waiting, so the next run starts and ends with it, numbered
            // 2/2.
            QVERIFY(logs.status.startsWith(QStringLiteral("Starting download 2/2\nURL: ok-b\n")));
            QCOMPARE(logs.status.count(QStringLiteral("Starting download")), 1);
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // Between tasks nothing is in hand: the last run's task at the index can go, and the run
    // goes on with what it took.
    void removal_while_no_download_is_in_hand()
    {
        // The impersonation question never gets an answer, so each run waits out the limit before
        // its first task.
        FakeYtdlp fake(FakeYtdlp::Impersonation::Hangs);
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            // 300 ms is the window during which the removal below happens.
            queue.set_impersonation_check_limit(std::chrono::milliseconds(300));
            Logs logs(queue.channel());
            queue.append(task_for(QStringLiteral("ok-a"), fake.path()));
            QVERIFY(run_to_end(queue));
            // ok-b is added after the first run ended, so it is part of the next run.
            queue.append(task_for(QStringLiteral("ok-b"), fake.path()));
            logs.clear();
            QSignalSpy finished(&queue, &DownloadQueue::run_finished);
            QCOMPARE(queue.start(), DownloadQueue::StartResult::Started);
            // The run is waiting for the impersonation answer.
            QCOMPARE(queue.current_index(), 0);
            // The index still points to the last run's ok-a, but no download is in hand, so ok-a
            // can be removed.
            QCOMPARE(queue.remove_at(0), DownloadQueue::RemoveResult::Removed);
            // With the task at the index gone, no row is current.
            QCOMPARE(queue.current_index(), -1);
            QVERIFY(finished.wait(RUN_TIMEOUT_MS) || finished.count() == 1);
            // The run goes on with what it took, ok-b, now numbered 1/1.
            QVERIFY(logs.status.startsWith(QStringLiteral("Starting download 1/1\nURL: ok-b\n")));
            QVERIFY(logs.status.endsWith(saved(task_for(QStringLiteral("ok-b"), fake.path())) +
                                         FINISHED));
            QCOMPARE(queue.status().text(), QStringLiteral("Queue: 1 / 1 completed"));
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // Only downloads that ended well count as completed.
    void failures_are_not_counted_as_completed()
    {
        FakeYtdlp fake;
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            queue.append(task_for(QStringLiteral("ok-a"), fake.path()));
            queue.append(task_for(QStringLiteral("exit1"), fake.path()));
            QVERIFY(run_to_end(queue));
            // One of two completed, 50 percent: exit1 does not count.
            QCOMPARE(queue.status().text(), QStringLiteral("Queue: 1 / 2 completed"));
            QCOMPARE(queue.status().percentage, 50.0);
            // The successful task takes its count with it.
            QCOMPARE(queue.remove_at(0), DownloadQueue::RemoveResult::Removed);
            // Only the failed task is left, so nothing counts as completed.
            QCOMPARE(queue.status().text(), QStringLiteral("Queue: 0 / 1 completed"));
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // yt-dlp ends each redraw only when it starts the next: a download that stalls keeps its
    // newest value unfinished. The bar shows it at once; the debug log waits for the line.
    void bar_follows_an_unfinished_redraw()
    {
        FakeYtdlp fake;
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            Logs logs(queue.channel());
            queue.append(task_for(QStringLiteral("stall"), fake.path()));
            QSignalSpy finished(&queue, &DownloadQueue::run_finished);
            QCOMPARE(queue.start(), DownloadQueue::StartResult::Started);
            // The fake prints 42.5% without a line end and then stalls; the bar must still reach
            // that value.
            QTRY_VERIFY_WITH_TIMEOUT(!logs.bars.isEmpty() && logs.bars.last() == 42.5,
                                     RUN_TIMEOUT_MS);
            // Exactly the two values: 12.5 from its finished line, and 42.5 from the unfinished
            // redraw.
            QCOMPARE(logs.bars, (QList<double>{12.5, 42.5}));
            // The debug log holds finished lines only, so it ends at the 12.5% line while 42.5% is
            // still waiting for its end.
            QVERIFY(logs.debug.endsWith(QStringLiteral("[download]  12.5% of 1.00MiB\n")));
            queue.stop_queue();
            QVERIFY(finished.wait(RUN_TIMEOUT_MS) || finished.count() == 1);
            // Complete lines only, each once: the unfinished one arrives when the output ends.
            QCOMPARE(logs.debug.count(QStringLiteral("42.5%")), 1);
            QCOMPARE(logs.debug.count(QStringLiteral("12.5%")), 1);
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // A step after the download (here a merge) shows in the status log and in the row, and the
    // bar is busy until it ends; Pause and Resume keep the row's step.
    void post_processing_is_visible()
    {
        FakeYtdlp fake;
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            Logs logs(queue.channel());
            const DownloadTask task = task_for(QStringLiteral("postprocess"), fake.path());
            queue.append(task);
            QSignalSpy finished(&queue, &DownloadQueue::run_finished);
            QCOMPARE(queue.start(), DownloadQueue::StartResult::Started);
            // The postprocess fake waits here while the step is in progress, until fake.release().
            QTRY_VERIFY_WITH_TIMEOUT(logs.debug.contains(QStringLiteral("waiting")),
                                     RUN_TIMEOUT_MS);
            const auto row = [&queue] { return queue.rows().first(); };
            QCOMPARE(row().state, TaskState::PostProcessing);
            QCOMPARE(row().detail, QStringLiteral("Merging video and sound\u2026"));
            QVERIFY(logs.status.endsWith(QStringLiteral("Merging video and sound\u2026\n")));
            // A finished download at 100 followed by the busy value while the step runs.
            QCOMPARE(logs.bars, (QList<double>{100, Logs::BUSY}));

            queue.pause_current();
            // Pause replaces the row's state; Resume must bring back PostProcessing and the same
            // detail.
            QTRY_COMPARE_WITH_TIMEOUT(row().state, TaskState::Paused, RUN_TIMEOUT_MS);
            queue.resume_current();
            QTRY_COMPARE_WITH_TIMEOUT(row().state, TaskState::PostProcessing, RUN_TIMEOUT_MS);
            QCOMPARE(row().detail, QStringLiteral("Merging video and sound\u2026"));

            fake.release();
            QVERIFY(finished.wait(RUN_TIMEOUT_MS) || finished.count() == 1);
            QCOMPARE(row().state, TaskState::Done);
            // The file named is v.mp4, the step's output, not a URL-derived name.
            QCOMPARE(row().detail, QStringLiteral("Saved as: %1/v.mp4").arg(fake.path()));
            // The step has ended: the bar shows its last percentage again.
            QCOMPARE(logs.bars, (QList<double>{100, Logs::BUSY, 100}));
            QVERIFY(logs.status.endsWith(
                QStringLiteral("\u2714 Download completed successfully.\nSaved as: %1/v.mp4\n\n")
                    .arg(fake.path()) +
                FINISHED));
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // A download stopped or failed while a step after it, or the download itself, was writing:
    // the file being written goes when this task made it, and only inside the destination
    // folder; what the download already had stays, and one line says so. The fake's lines are
    // those of the real tools; "act" writes the files they would have written by then, in the
    // folder yt-dlp runs in ({dest}); "before" files are an hour old when the task starts.
    void cut_short_downloads_data()
    {
        QTest::addColumn<QString>("act");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QString>("after"); // the status log after the result block

        // The {dest} placeholders are filled by cut_short_downloads with the real path before the
        // fake prints these lines.
        const QString downloaded = QStringLiteral("[download] Destination: {dest}/v.mkv\n"
                                                  "[download] 100% of 1.00MiB in 00:00:01 at "
                                                  "1.00MiB/s\n");
        const QString converting = QStringLiteral("[VideoConvertor] Converting video from mkv to "
                                                  "mp4; Destination: {dest}/v.mp4\n");
        const QString mkv_kept =
            QStringLiteral("The downloaded file is kept as {dest}/v.mkv; the next time this video "
                           "is downloaded, it is finished from that file instead of being "
                           "downloaded again.\n");
        // The conversion target v.mp4 was made by this task and goes; the finished v.mkv it came
        // from stays.
        QTest::newRow("stop during a conversion")
            << QStringLiteral("printf whole > v.mkv; printf part > v.mp4")
            << downloaded + converting << true << QStringList{}
            << QStringList{QStringLiteral("dl/v.mp4")} << QStringList{QStringLiteral("dl/v.mkv")}
            << mkv_kept + NEXT_FROM_THE_TOP;
        // FFmpeg has not begun when the line is read: the file it then writes is the task's too.
        QTest::newRow("stop as a conversion begins")
            << QStringLiteral("printf whole > v.mkv; (sleep 0.5; printf part > v.mp4) &")
            << downloaded + converting << true << QStringList{}
            << QStringList{QStringLiteral("dl/v.mp4")} << QStringList{QStringLiteral("dl/v.mkv")}
            << mkv_kept + NEXT_FROM_THE_TOP;
        // A failure with exit code 1 during the merge: the merge's temporary file goes, and both
        // downloaded parts stay and are named on one line.
        QTest::newRow("failed merge")
            << QStringLiteral("printf a > v.f1.mp4; printf b > v.f2.m4a; printf c > v.temp.mp4")
            << QStringLiteral(
                   "[download] Destination: {dest}/v.f1.mp4\n[download] 100% of 1.00MiB\n"
                   "[download] Destination: {dest}/v.f2.m4a\n[download] 100% of 1.00MiB\n"
                   "[Merger] Merging formats into \"{dest}/v.mp4\"\n"
                   "ERROR: Postprocessing: Conversion failed!\n")
            << false << QStringList{} << QStringList{QStringLiteral("dl/v.temp.mp4")}
            << QStringList{QStringLiteral("dl/v.f1.mp4"), QStringLiteral("dl/v.f2.m4a")}
            << QStringLiteral(
                   "The downloaded parts are kept as {dest}/v.f1.mp4, {dest}/v.f2.m4a; "
                   "the next time this video is downloaded, it continues from them.\n\n");
        // A partial download only keeps its .part file; nothing is removed.
        QTest::newRow("stop during a download")
            << QStringLiteral("printf part > v.mp4.part")
            << QStringLiteral("[download] Destination: {dest}/v.mp4\n"
                              "[download]  40.0% of 1.00MiB at 1.00MiB/s ETA 00:01\n")
            << true << QStringList{} << QStringList{}
            << QStringList{QStringLiteral("dl/v.mp4.part")}
            << QStringLiteral("The unfinished download is kept as {dest}/v.mp4.part; it continues "
                              "from there the next time this video is downloaded.\n") +
                   NEXT_FROM_THE_TOP;
        // Renamed to its final name before its end line: never left to look finished.
        QTest::newRow("download cut short after its rename")
            << QStringLiteral("printf whole > v.mp4")
            << QStringLiteral(
                   "[download] Destination: {dest}/v.mp4\n[download] 100.0% of 1.00MiB\n")
            << false << QStringList{} << QStringList{QStringLiteral("dl/v.mp4")} << QStringList{}
            << QString();
        // A file that was there before the task is never touched, whatever yt-dlp says of it.
        QTest::newRow("output older than the task")
            << QStringLiteral("printf whole > v.mkv") << downloaded + converting << true
            << QStringList{QStringLiteral("dl/v.mp4")} << QStringList{}
            << QStringList{QStringLiteral("dl/v.mp4"), QStringLiteral("dl/v.mkv")}
            << mkv_kept + NEXT_FROM_THE_TOP;
        // Titles and paths are outside input: nothing outside the destination folder goes.
        const QString convert_to =
            QStringLiteral("[VideoConvertor] Converting video from mkv to mp4; Destination: %1\n");
        // The destination goes up one level through "..", so the file lands outside dl and stays.
        QTest::newRow("a title that leads out of the folder")
            << QStringLiteral("printf x > ../out.mp4")
            << convert_to.arg(QStringLiteral("{dest}/../out.mp4")) << false << QStringList{}
            << QStringList{} << QStringList{QStringLiteral("out.mp4")} << QString();
        // An absolute path in the fake's root, outside dl.
        QTest::newRow("a path elsewhere")
            << QStringLiteral("printf x > ../else.mp4")
            << convert_to.arg(QStringLiteral("{root}/else.mp4")) << false << QStringList{}
            << QStringList{} << QStringList{QStringLiteral("else.mp4")} << QString();
        // root/dl2 starts with the same characters as root/dl, but it is not inside it.
        QTest::newRow("a folder that starts like the destination")
            << QStringLiteral("mkdir -p ../dl2; printf x > ../dl2/v.mp4")
            << convert_to.arg(QStringLiteral("{dest}2/v.mp4")) << false << QStringList{}
            << QStringList{} << QStringList{QStringLiteral("dl2/v.mp4")} << QString();
        // Neither the file outside nor the link v.mp4 inside dl is removed.
        QTest::newRow("a link to a file outside")
            << QStringLiteral("printf x > ../target.mp4; ln -s ../target.mp4 v.mp4")
            << convert_to.arg(QStringLiteral("{dest}/v.mp4")) << false << QStringList{}
            << QStringList{}
            << QStringList{QStringLiteral("target.mp4"), QStringLiteral("dl/v.mp4")} << QString();
        // A folder carrying the output's name is left with its contents.
        QTest::newRow("a folder of that name")
            << QStringLiteral("mkdir v.mp4; printf x > v.mp4/inside")
            << convert_to.arg(QStringLiteral("{dest}/v.mp4")) << false << QStringList{}
            << QStringList{} << QStringList{QStringLiteral("dl/v.mp4/inside")} << QString();
        // The path runs through a link in dl to a folder outside, so the file it reaches stays.
        QTest::newRow("a link to a folder outside")
            << QStringLiteral(
                   "mkdir -p ../outside; printf x > ../outside/v.mp4; ln -s ../outside sub")
            << convert_to.arg(QStringLiteral("{dest}/sub/v.mp4")) << false << QStringList{}
            << QStringList{} << QStringList{QStringLiteral("outside/v.mp4")} << QString();
    }

    void cut_short_downloads()
    {
        QFETCH(QString, act);
        QFETCH(QString, lines);
        QFETCH(bool, stop);
        QFETCH(QStringList, before);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, kept);
        QFETCH(QString, after);
        FakeYtdlp fake;
        const QString root = fake.path();
        const QString dest = root + QStringLiteral("/dl");
        // The lambda takes the text by value, so replacing placeholders never alters the fetched
        // columns.
        const auto fill = [&](QString text) {
            return text.replace(QStringLiteral("{dest}"), dest)
                .replace(QStringLiteral("{root}"), root);
        };
        QVERIFY(QDir().mkpath(dest));
        // The script and the line file are placed in the fake's folder; the print-* fake prints
        // the lines and runs the script in dl.
        fake.write(QStringLiteral("act.sh"), act.toUtf8(), false);
        fake.write(QStringLiteral("lines.txt"), fill(lines).toUtf8(), false);
        // 3600 s back: the hour the data comment speaks of.
        for (const QString &file : before)
            write_file(root + u'/' + file, "finished long ago", 3600);
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            Logs logs(queue.channel());
            const DownloadTask task =
                task_for(stop ? QStringLiteral("print-hang") : QStringLiteral("print-fail"), dest);
            queue.append(task);
            QSignalSpy finished(&queue, &DownloadQueue::run_finished);
            QCOMPARE(queue.start(), DownloadQueue::StartResult::Started);
            if (stop) {
                QTRY_VERIFY_WITH_TIMEOUT(logs.debug.contains(QStringLiteral("waiting")),
                                         RUN_TIMEOUT_MS);
                // A file FFmpeg starts a moment after its line is there.
                QTest::qWait(700);
                queue.stop_queue();
            }
            QVERIFY(finished.wait(RUN_TIMEOUT_MS) || finished.count() == 1);

            // The line comes after the whole result block: the stop lines, or the failure's
            // reason and what to do.
            QVERIFY2(logs.status.startsWith(start_block(1, 1, task)), qPrintable(logs.status));
            if (stop) {
                // A stop ends with the two stop lines, then the kept-file note (if any), then
                // FINISHED.
                QVERIFY2(logs.status.endsWith(STOP_LINE + STOPPING + fill(after) + FINISHED),
                         qPrintable(logs.status));
            } else {
                QVERIFY2(logs.status.contains(
                             QStringLiteral("\u274C Download failed with exit code 1.\n")),
                         qPrintable(logs.status));
                // ".\n\n" is the end of the failure's last step line plus the block's blank line;
                // rows with no note go straight on to FINISHED.
                QVERIFY2(logs.status.endsWith(QStringLiteral(".\n\n") + fill(after) + FINISHED),
                         qPrintable(logs.status));
            }
            // Paths in both lists are relative to the fake's root, not to dl.
            for (const QString &file : gone)
                QVERIFY2(!QFileInfo::exists(root + u'/' + file), qPrintable(file));
            for (const QString &file : kept)
                QVERIFY2(QFileInfo::exists(root + u'/' + file), qPrintable(file));
            // The row tells the same: what was kept, and for a stop when it comes again.
            const DownloadQueue::Row row = queue.rows().first();
            QCOMPARE(row.state, stop ? TaskState::Stopped : TaskState::Failed);
            // With an empty after, this is an empty string, which every detail contains.
            const QString kept_line = fill(after).split(u'\n').first();
            QVERIFY2(row.detail.contains(kept_line), qPrintable(row.detail));
            if (stop) {
                const QStringList detail{kept_line, STOPPED_ROW_TEXT};
                // A stopped row shows the kept line, then STOPPED_ROW_TEXT, with no surrounding
                // white space.
                QCOMPARE(row.detail, detail.join(u'\n').trimmed());
            }
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // A cookies file that is not there is named at the task's start; a task added during a run
    // waits for the next Start, and its row and the end of the run say so.
    void what_comes_next_is_told()
    {
        FakeYtdlp fake;
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            Logs logs(queue.channel());
            DownloadTask a = task_for(QStringLiteral("waitfile"), fake.path());
            // A cookies path that does not exist; the run names it and goes on.
            a.cookies = fake.path() + QStringLiteral("/no such cookies.txt");
            queue.append(a);
            QSignalSpy finished(&queue, &DownloadQueue::run_finished);
            QCOMPARE(queue.start(), DownloadQueue::StartResult::Started);
            QTRY_VERIFY_WITH_TIMEOUT(logs.debug.contains(QStringLiteral("waiting")),
                                     RUN_TIMEOUT_MS);
            const DownloadTask b = task_for(QStringLiteral("ok-b"), fake.path());
            const DownloadTask c = task_for(QStringLiteral("ok-c"), fake.path());
            queue.append(b);
            queue.append(c);
            // A row added during a run says it waits for the next Start as soon as it is appended.
            QCOMPARE(queue.rows()[1].detail, ADDED_DURING_RUN_TEXT);
            fake.release();
            QVERIFY(finished.wait(RUN_TIMEOUT_MS) || finished.count() == 1);
            // The cookies note comes right after the start block; waitfile's success has no
            // saved-as line; the plural wording is used because two videos are waiting.
            QCOMPARE(logs.status,
                     start_block(1, 1, a) +
                         QStringLiteral("The cookies file %1 does not exist; the download goes on "
                                        "without it.\n")
                             .arg(a.cookies) +
                         SUCCESS_LINE + u'\n' + FINISHED +
                         QStringLiteral("2 videos added during this run are still waiting; Start "
                                        "Queue downloads them.\n"));
            QCOMPARE(queue.rows()[2].state, TaskState::Waiting);
            QCOMPARE(queue.rows()[2].detail, ADDED_DURING_RUN_TEXT);

            // The next Start takes them, and nothing is left waiting.
            logs.clear();
            QVERIFY(run_to_end(queue));
            // Only the two waiting tasks run, numbered 2/3 and 3/3; a is not downloaded again.
            QCOMPARE(logs.status,
                     start_block(2, 3, b) + saved(b) + start_block(3, 3, c) + saved(c) + FINISHED);
            // Once b has run, its added-during-run detail is replaced by where it was saved.
            QCOMPARE(queue.rows()[1].detail,
                     QStringLiteral("Saved as: %1/ok-b.mp4").arg(fake.path()));
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // The command is built for the platform the window says the program runs on.
    void command_follows_the_platform_flag_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("separator");
        QTest::newRow("windows") << true << QStringLiteral("\\");
        QTest::newRow("other systems") << false << QStringLiteral("/");
    }

    void command_follows_the_platform_flag()
    {
        QFETCH(bool, windows);
        QFETCH(QString, separator);
        FakeYtdlp fake;
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            // Only the separator that joins the destination to the name template follows the flag;
            // the fake's own path is printed as it is.
            queue.set_windows(windows);
            Logs logs(queue.channel());
            queue.append(task_for(QStringLiteral("ok-a"), fake.path()));
            QVERIFY(run_to_end(queue));
            QVERIFY2(logs.debug.contains(
                         QStringLiteral(" -o %1%2%(title)s.%(ext)s ").arg(fake.path(), separator)),
                     qPrintable(logs.debug));
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // The queue goes away in the middle of a run: the child is ended, nothing is left behind.
    void destroyed_during_a_run_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("wait_for");
        QTest::newRow("child running") << int(FakeYtdlp::Impersonation::Supported)
                                       << QStringLiteral("hang") << QStringLiteral("hanging");
        QTest::newRow("impersonation question pending")
            << int(FakeYtdlp::Impersonation::Hangs) << QStringLiteral("hang") << QString();
    }

    void destroyed_during_a_run()
    {
        QFETCH(int, answer);
        QFETCH(QString, url);
        QFETCH(QString, wait_for);
        FakeYtdlp fake(static_cast<FakeYtdlp::Impersonation>(answer));
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            Logs logs(queue.channel());
            queue.append(task_for(url, fake.path()));
            QCOMPARE(queue.start(), DownloadQueue::StartResult::Started);
            // Either the child is running and printing, or the run is still waiting on the
            // impersonation question.
            if (!wait_for.isEmpty())
                QTRY_VERIFY_WITH_TIMEOUT(logs.debug.contains(wait_for), RUN_TIMEOUT_MS);
            else
                QTRY_COMPARE_WITH_TIMEOUT(fake.pids().size(), 2, RUN_TIMEOUT_MS);
        }
        // The scope ends mid-run, so destroying the queue must end whichever child was alive.
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }
};

// Supplies a main with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestQueueRunner)
#include "test_queue_runner.moc"
