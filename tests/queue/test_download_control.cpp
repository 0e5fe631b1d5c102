#include "fake_ytdlp.h"

#include "process/process_control.h"
#include "queue/download_queue.h"
#include "support/process_state.h"
#include "support/stop_texts.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace zelvo;
using namespace zelvo::test;
using namespace zelvo_test;

namespace {

const QString PAUSED = QStringLiteral("\u23F8 Paused current download.\n");
const QString RESUMED = QStringLiteral("\u25B6 Resumed current download.\n");
const QString STOP_LINE = QStringLiteral("\u23F9 Stop requested for current download.\n");
const QString STOPPING = QStringLiteral("\u23F9 Queue stop requested. Stopping.\n\n");
const QString SUCCESS = QStringLiteral("\u2714 Download completed successfully.\n");
const QString FINISHED = QStringLiteral("Queue finished.\n");

// The result block of a yt-dlp killed by signal `signal` from outside.
QString killed(int signal)
{
    return QStringLiteral("\u274C Download failed with exit code -%1.\n"
                          "yt-dlp was ended before it could finish.\n"
                          "What to do: Try again; if it happens again, close other programs to "
                          "free some memory.\n\n")
        .arg(signal);
}

// Passes every call on to the real facility, or refuses it, and records what was asked.
class RecordingControl : public ProcessControl {
public:
    explicit RecordingControl(bool refuse = false)
        : refuse_(refuse)
    {
    }

    bool available() const override { return true; }
    std::optional<QString> suspend(const ProcessTreeId &tree) override
    {
        return call("suspend", tree);
    }
    std::optional<QString> resume(const ProcessTreeId &tree) override
    {
        return call("resume", tree);
    }
    std::optional<QString> terminate(const ProcessTreeId &tree) override
    {
        return call("terminate", tree);
    }

    QStringList calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Records the group each call reaches: the leader's pid.
    std::optional<QString> call(const char *what, const ProcessTreeId &tree)
    {
        {
            std::lock_guard lock(mutex_);
            calls_.append(QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(tree.group));
        }
        if (refuse_)
            return QStringLiteral("%1 refused").arg(QLatin1String(what));
        const auto real = system_process_control();
        if (qstrcmp(what, "suspend") == 0)
            return real->suspend(tree);
        if (qstrcmp(what, "resume") == 0)
            return real->resume(tree);
        return real->terminate(tree);
    }

    const bool refuse_;
    mutable std::mutex mutex_;
    QStringList calls_;
};

// The pid that the "hang" and "waitfile" children print first.
qint64 child_pid(const Logs &logs)
{
    static const QRegularExpression re(QStringLiteral("(?:hanging|waiting) (\\d+)[\n ]"));
    const auto m = re.match(logs.debug);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

// A queue over a fake whose first task is running and has printed its pid.
struct RunningQueue {
    RunningQueue(const FakeYtdlp &fake, std::shared_ptr<ProcessControl> control,
                 const QStringList &urls)
        : queue(fake.tools(), std::move(control))
        , logs(queue.channel())
        , finished(&queue, &DownloadQueue::run_finished)
    {
        for (const QString &url : urls)
            queue.append(task_for(url, fake.path()));
    }

    bool start()
    {
        if (queue.start() != DownloadQueue::StartResult::Started)
            return false;
        if (!QTest::qWaitFor([this] { return child_pid(logs) != 0; }, RUN_TIMEOUT_MS))
            return false;
        pid = child_pid(logs);
        return pid != 0;
    }

    bool wait_finished() { return finished.count() > 0 || finished.wait(RUN_TIMEOUT_MS); }

    DownloadQueue queue;
    Logs logs;
    QSignalSpy finished;
    qint64 pid = 0;
};

// Processes of the fake that still run: neither gone nor a zombie waiting for its parent. A
// grandchild's zombie may wait for an init that does not reap, so it counts as ended.
QList<qint64> live_processes(const FakeYtdlp &fake)
{
    QList<qint64> live;
    for (qint64 pid : fake.pids()) {
        const char state = process_state(pid);
        if (state != 0 && state != 'Z')
            live.append(pid);
    }
    return live;
}

bool all_in_state(const QList<qint64> &pids, bool stopped)
{
    for (qint64 pid : pids) {
        if ((process_state(pid) == 'T') != stopped)
            return false;
    }
    return true;
}

enum class Action { Stop, Pause, PauseResume, Exit, ExitWhilePaused };

} // namespace

Q_DECLARE_METATYPE(Action)

class TestDownloadControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Any Qt warning (a timer or process left to the wrong thread, ...) is a failure.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void pause_resume_and_stop_while_paused()
    {
        FakeYtdlp fake;
        auto control = std::make_shared<RecordingControl>();
        {
            RunningQueue run(fake, control, {QStringLiteral("hang"), QStringLiteral("ok-b")});
            QVERIFY(run.start());
#ifdef Q_OS_LINUX
            QVERIFY(process_state(run.pid) != 'T');
#endif
            run.queue.pause_current();
            run.queue.pause_current(); // no paused state: asked and logged again
            QTRY_VERIFY(run.logs.status.endsWith(PAUSED + PAUSED));
#ifdef Q_OS_LINUX
            QTRY_COMPARE(process_state(run.pid), 'T');
#endif
            run.queue.resume_current();
            QTRY_VERIFY(run.logs.status.endsWith(PAUSED + PAUSED + RESUMED));
#ifdef Q_OS_LINUX
            QTRY_VERIFY(process_state(run.pid) != 'T');
#endif
            run.queue.pause_current();
            QTRY_VERIFY(run.logs.status.endsWith(RESUMED + PAUSED));
#ifdef Q_OS_LINUX
            QTRY_COMPARE(process_state(run.pid), 'T');
#endif
            // A stopped child dies at once: it is resumed after the termination request.
            run.queue.stop_queue();
            QVERIFY(run.wait_finished());
            QVERIFY(run.logs.status.endsWith(RESUMED + PAUSED + STOP_LINE + STOPPING +
                                             NEXT_AFTER_IT + FINISHED));
            QVERIFY(run.logs.debug.endsWith(
                QStringLiteral("[INFO] yt-dlp finished with exit code -15.\n\n")));
            QCOMPARE(run.logs.status.count(QStringLiteral("Starting download")), 1);

            const QString pid = QString::number(run.pid);
            QCOMPARE(
                control->calls(),
                (QStringList{QStringLiteral("suspend ") + pid, QStringLiteral("suspend ") + pid,
                             QStringLiteral("resume ") + pid, QStringLiteral("suspend ") + pid,
                             QStringLiteral("terminate ") + pid, QStringLiteral("resume ") + pid}));
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // Stop during the second task, during the last one, and what the next runs take.
    void stop_during_a_task_and_restart_rules()
    {
        FakeYtdlp fake;
        {
            RunningQueue run(
                fake, system_process_control(),
                {QStringLiteral("ok-a"), QStringLiteral("hang"), QStringLiteral("hang")});
            QVERIFY(run.start());
            QCOMPARE(run.queue.current_index(), 1);
            QCOMPARE(run.queue.status().text(), QStringLiteral("Queue: 1 / 3 completed"));
            run.queue.stop_queue();
            QVERIFY(run.wait_finished());
            QVERIFY(run.logs.status.contains(QStringLiteral("Starting download 2/3\nURL: hang\n")));
            QVERIFY(run.logs.status.endsWith(STOP_LINE + STOPPING + NEXT_AFTER_IT + FINISHED));
            QCOMPARE(run.logs.status.count(QStringLiteral("Starting download")), 2);
            QCOMPARE(run.queue.current_index(), 1);
            // The stopped task does not count as completed.
            QCOMPARE(run.queue.status().text(), QStringLiteral("Queue: 1 / 3 completed"));
            QVERIFY(!run.queue.running());

            // The stopped task is not retried: the next run begins with the third.
            run.logs.clear();
            QCOMPARE(run.queue.start(), DownloadQueue::StartResult::Started);
            QTRY_VERIFY_WITH_TIMEOUT(run.logs.debug.contains(QStringLiteral("hanging")),
                                     RUN_TIMEOUT_MS);
            QVERIFY(run.logs.status.startsWith(QStringLiteral("Starting download 3/3\n")));
            run.queue.stop_queue();
            QTRY_COMPARE_WITH_TIMEOUT(run.finished.count(), 2, RUN_TIMEOUT_MS);
            QVERIFY(run.logs.status.endsWith(STOP_LINE + STOPPING + NEXT_FROM_THE_TOP + FINISHED));

            // Stopped on the last task: the next run begins at the top.
            run.logs.clear();
            QCOMPARE(run.queue.start(), DownloadQueue::StartResult::Started);
            // Stopped once the second task's child is running.
            QTRY_VERIFY_WITH_TIMEOUT(run.logs.debug.contains(QStringLiteral("hanging")),
                                     RUN_TIMEOUT_MS);
            QVERIFY(run.logs.status.startsWith(QStringLiteral("Starting download 1/3\n")));
            QVERIFY(run.logs.status.contains(QStringLiteral("Starting download 2/3")));
            run.queue.stop_queue();
            QTRY_COMPARE_WITH_TIMEOUT(run.finished.count(), 3, RUN_TIMEOUT_MS);
            QVERIFY(run.logs.status.endsWith(STOP_LINE + STOPPING + NEXT_AFTER_IT + FINISHED));
            // As the line said: the next run goes on with the third task.
            run.logs.clear();
            QCOMPARE(run.queue.start(), DownloadQueue::StartResult::Started);
            QTRY_VERIFY_WITH_TIMEOUT(run.logs.debug.contains(QStringLiteral("hanging")),
                                     RUN_TIMEOUT_MS);
            QVERIFY(run.logs.status.startsWith(QStringLiteral("Starting download 3/3\n")));
            run.queue.stop_queue();
            QTRY_COMPARE_WITH_TIMEOUT(run.finished.count(), 4, RUN_TIMEOUT_MS);
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // While no child runs (here: yt-dlp has not yet answered whether it can impersonate) pause
    // and resume do nothing and stop writes nothing; the run ends before it takes a task.
    void stop_before_a_task_is_taken()
    {
        FakeYtdlp fake(FakeYtdlp::Impersonation::Hangs);
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            Logs logs(queue.channel());
            queue.append(task_for(QStringLiteral("ok-a"), fake.path()));
            queue.append(task_for(QStringLiteral("ok-b"), fake.path()));
            QSignalSpy finished(&queue, &DownloadQueue::run_finished);
            QCOMPARE(queue.start(), DownloadQueue::StartResult::Started);
            // Both questions to yt-dlp are out; the impersonation one never comes back.
            QTRY_COMPARE_WITH_TIMEOUT(fake.pids().size(), 2, RUN_TIMEOUT_MS);
            queue.pause_current(); // no child to act on
            queue.resume_current();
            queue.stop_queue();
            QVERIFY(finished.wait(RUN_TIMEOUT_MS) || finished.count() == 1);
            QCOMPARE(logs.status, FINISHED);
            QCOMPARE(logs.debug, QString());
            QCOMPARE(logs.resets, 0);
            QCOMPARE(queue.current_index(), -1);
            QVERIFY(!queue.running());
            QCOMPARE(fake.survivors(), QList<qint64>{});
        }
    }

    // Without the facility pause and resume do nothing; stop still ends the child.
    void facility_unavailable()
    {
        FakeYtdlp fake;
        {
            RunningQueue run(fake, unavailable_process_control(), {QStringLiteral("hang")});
            QVERIFY(!run.queue.process_control_available());
            QVERIFY(run.start());
            run.queue.pause_current();
            run.queue.resume_current();
            // Requests reach the worker in order: had pause or resume sent one, it would show
            // before the stop line.
            run.queue.stop_queue();
            QVERIFY(run.wait_finished());
            const QString status = run.logs.status;
            QVERIFY2(status.endsWith(QStringLiteral("Target: original, best\n\n") + STOP_LINE +
                                     STOPPING + NEXT_FROM_THE_TOP + FINISHED),
                     qPrintable(status));
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // A failing facility is reported line by line; a stop that fails leaves the child running
    // to its own end, which then counts as stopped even with exit code 0.
    void facility_fails()
    {
        FakeYtdlp fake;
        auto control = std::make_shared<RecordingControl>(true);
        {
            RunningQueue run(fake, control, {QStringLiteral("waitfile"), QStringLiteral("ok-b")});
            QVERIFY(run.start());
            run.queue.pause_current();
            run.queue.resume_current();
            run.queue.stop_queue();
            QTRY_VERIFY(run.logs.status.endsWith(
                QStringLiteral("[ERROR] Failed to pause: suspend refused\n"
                               "[ERROR] Failed to resume: resume refused\n"
                               "[ERROR] Failed to stop process: terminate refused\n")));
            QVERIFY(run.queue.running());
            fake.release();
            QVERIFY(run.wait_finished());
            QVERIFY(run.logs.status.endsWith(QStringLiteral("terminate refused\n") + STOPPING +
                                             NEXT_AFTER_IT + FINISHED));
            QVERIFY(run.logs.debug.endsWith(
                QStringLiteral("[INFO] yt-dlp finished with exit code 0.\n\n")));
            QCOMPARE(run.logs.status.count(QStringLiteral("Starting download")), 1);
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // yt-dlp starts FFmpeg, and a standalone yt-dlp is a launcher plus the real tool: every
    // control and the queue's end reach the whole tree, not only the process the queue started.
    void controls_reach_the_whole_tree_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<Action>("action");
        for (const char *mode : {"tree", "launcher"}) {
            const QString m = QString::fromLatin1(mode);
            QTest::addRow("%s stop", mode) << m << Action::Stop;
            QTest::addRow("%s pause", mode) << m << Action::Pause;
            QTest::addRow("%s pause, resume", mode) << m << Action::PauseResume;
            QTest::addRow("%s exit", mode) << m << Action::Exit;
            QTest::addRow("%s exit while paused", mode) << m << Action::ExitWhilePaused;
        }
        // yt-dlp goes at once when asked, but what it started ignores the request.
        QTest::addRow("stubborn grandchild, stop") << QStringLiteral("stubborn") << Action::Stop;
        QTest::addRow("stubborn grandchild, exit") << QStringLiteral("stubborn") << Action::Exit;
    }

    void controls_reach_the_whole_tree()
    {
        QFETCH(QString, mode);
        QFETCH(Action, action);
        FakeYtdlp fake;
        {
            RunningQueue run(fake, system_process_control(), {mode});
            QVERIFY(run.start());
            // The one that prints its pid is the last to start: by then both are there.
            QTRY_COMPARE(live_processes(fake).size(), 2);
            const QList<qint64> tree = live_processes(fake);
            QVERIFY(all_in_state(tree, false));

            switch (action) {
            case Action::Stop:
                run.queue.stop_queue();
                QVERIFY(run.wait_finished());
                QVERIFY(
                    run.logs.status.endsWith(STOP_LINE + STOPPING + NEXT_FROM_THE_TOP + FINISHED));
                QTRY_COMPARE(live_processes(fake), QList<qint64>{});
                break;
            case Action::Pause:
                run.queue.pause_current();
                QTRY_VERIFY(all_in_state(tree, true));
                QCOMPARE(live_processes(fake), tree);
                break;
            case Action::PauseResume:
                run.queue.pause_current();
                QTRY_VERIFY(all_in_state(tree, true));
                run.queue.resume_current();
                QTRY_VERIFY(all_in_state(tree, false));
                QTRY_VERIFY(run.logs.status.endsWith(PAUSED + RESUMED));
                QCOMPARE(live_processes(fake), tree);
                break;
            case Action::Exit:
                break;
            case Action::ExitWhilePaused:
                run.queue.pause_current();
                QTRY_VERIFY(all_in_state(tree, true));
                break;
            }
        }
        // The queue is gone: whatever was left of the tree has been killed with it (a process
        // that was killed may take a moment to be gone).
        QTRY_COMPARE(live_processes(fake), QList<qint64>{});
    }

    // Whatever ends yt-dlp, nothing it started outlives the task: the task ends, and the next
    // one starts, only once all of it is gone. The next task is a fake that looks for leftovers.
    void nothing_outlives_its_task_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("kill_leader");
        QTest::addColumn<QString>("result");
        QTest::newRow("yt-dlp killed while a grandchild runs")
            << QStringLiteral("tree") << true << killed(9);
        QTest::newRow("yt-dlp killed, the grandchild ignores SIGTERM")
            << QStringLiteral("stubborn") << true << killed(9);
        QTest::newRow("yt-dlp exits 0 while a grandchild runs")
            << QStringLiteral("orphan") << false << SUCCESS + QLatin1Char('\n');
        QTest::newRow("yt-dlp exits 0, the grandchild keeps the pipe open")
            << QStringLiteral("holdpipe") << false << SUCCESS + QLatin1Char('\n');
    }

    void nothing_outlives_its_task()
    {
#ifndef Q_OS_LINUX
        QSKIP("the processes are looked at in /proc");
#endif
        QFETCH(QString, mode);
        QFETCH(bool, kill_leader);
        QFETCH(QString, result);
        FakeYtdlp fake;
        {
            RunningQueue run(fake, system_process_control(), {mode, QStringLiteral("clean")});
            QVERIFY(run.start());
            if (kill_leader)
                QVERIFY(::kill(pid_t(run.pid), SIGKILL) == 0); // from outside, as a crash
            QVERIFY(run.wait_finished());
            QVERIFY2(run.logs.status.contains(QStringLiteral("Target: original, best\n\n") +
                                              result + QStringLiteral("Starting download 2/2\n")),
                     qPrintable(run.logs.status));
            QVERIFY(run.logs.status.endsWith(SUCCESS + QLatin1Char('\n') + FINISHED));
            QVERIFY2(!run.logs.debug.contains(QStringLiteral("leftover")),
                     qPrintable(run.logs.debug));
            QVERIFY(run.logs.debug.contains(
                QStringLiteral("\nclean\n[INFO] yt-dlp finished with exit code 0.\n")));
            // Every process there is, not only those the fake wrote down.
            QCOMPARE(live_group_members(run.pid), QList<qint64>{});
            QCOMPARE(live_processes(fake), QList<qint64>{});
        }
        QCOMPARE(live_processes(fake), QList<qint64>{});
    }

    // A tool that ignores the polite request is killed, group and all, after a grace period.
    void stop_reaches_a_tool_that_ignores_termination()
    {
        FakeYtdlp fake;
        {
            RunningQueue run(fake, system_process_control(),
                             {QStringLiteral("ignoreterm"), QStringLiteral("ok-b")});
            QVERIFY(run.start());
            run.queue.stop_queue();
            QVERIFY(run.wait_finished());
            QVERIFY(run.logs.status.endsWith(STOP_LINE + STOPPING + NEXT_AFTER_IT + FINISHED));
            QVERIFY(run.logs.debug.endsWith(
                QStringLiteral("[INFO] yt-dlp finished with exit code -9.\n\n")));
            QCOMPARE(run.logs.status.count(QStringLiteral("Starting download")), 1);
            QCOMPARE(live_processes(fake), QList<qint64>{});
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // Stop pressed the moment the start block arrives, before or while the child is published,
    // still ends that child rather than letting the whole download run.
    void stop_at_the_start_of_a_task()
    {
        FakeYtdlp fake;
        {
            DownloadQueue queue(fake.tools(), system_process_control());
            Logs logs(queue.channel());
            queue.append(task_for(QStringLiteral("hang"), fake.path()));
            queue.append(task_for(QStringLiteral("ok-b"), fake.path()));
            bool stopped = false;
            connect(queue.channel(), &UpdateChannel::delivered, &queue, [&] {
                if (!stopped && logs.status.contains(QStringLiteral("Starting download 1/2"))) {
                    stopped = true;
                    queue.stop_queue();
                }
            });
            QSignalSpy finished(&queue, &DownloadQueue::run_finished);
            QCOMPARE(queue.start(), DownloadQueue::StartResult::Started);
            QVERIFY(finished.wait(RUN_TIMEOUT_MS) || finished.count() == 1);
            QVERIFY(stopped);
            QVERIFY(logs.status.endsWith(STOP_LINE + STOPPING + NEXT_AFTER_IT + FINISHED));
            QCOMPARE(logs.status.count(QStringLiteral("Starting download")), 1);
            QCOMPARE(live_processes(fake), QList<qint64>{});
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    // The queue goes while its worker is stuck making a folder (a hung network share): closing
    // does not wait for it, the worker later finds everything it uses still there, and it
    // starts no download behind the closed window's back.
    void closed_while_the_folder_is_being_made()
    {
        FakeYtdlp fake;
        std::atomic_bool entered = false;
        std::atomic_bool left = false;
        auto queue = std::make_unique<DownloadQueue>(fake.tools(), system_process_control());
        queue->set_folder_maker([&](const QString &) {
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            left = true;
            return true;
        });
        queue->append(task_for(QStringLiteral("hang"), fake.path()));
        QCOMPARE(queue->start(), DownloadQueue::StartResult::Started);
        QTRY_VERIFY_WITH_TIMEOUT(entered.load(), RUN_TIMEOUT_MS);
        queue.reset();
        QVERIFY(!left.load());
        QTRY_VERIFY_WITH_TIMEOUT(left.load(), RUN_TIMEOUT_MS);
        // Time for the worker to post and leave; its thread object goes with the event loop.
        QTest::qWait(500);
        QCOMPARE(fake.pids().size(), 2); // the two questions to yt-dlp only, no download
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }

    void nothing_happens_without_a_run()
    {
        FakeYtdlp fake;
        auto control = std::make_shared<RecordingControl>();
        DownloadQueue queue(fake.tools(), control);
        Logs logs(queue.channel());
        queue.append(task_for(QStringLiteral("ok-a"), fake.path()));
        QVERIFY(run_to_end(queue));
        logs.clear();

        QSignalSpy finished(&queue, &DownloadQueue::run_finished);
        queue.pause_current();
        queue.resume_current();
        queue.stop_queue();
        QVERIFY(!queue.running());
        // Stop left no flag behind: the next run takes its task and succeeds.
        QVERIFY(run_to_end(queue));
        QCOMPARE(logs.status.count(SUCCESS), 1);
        QVERIFY(!logs.status.contains(QStringLiteral("\u23F8")));
        QVERIFY(!logs.status.contains(QStringLiteral("\u25B6")));
        QVERIFY(!logs.status.contains(STOP_LINE));
        QCOMPARE(control->calls(), QStringList{});
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }
};

QTEST_GUILESS_MAIN(TestDownloadControl)
#include "test_download_control.moc"
