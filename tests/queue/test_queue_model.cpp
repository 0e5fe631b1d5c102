/*
 * Tests DownloadQueue's bookkeeping: the order and fields of appended tasks, current_index, the
 * status text and percentage, and how remove_at changes them before the next run. Queues that
 * really run use FakeYtdlp's tools and a Logs collector on the queue's channel, and each run is
 * driven by run_to_end. Task names serve as URLs, so the order of runs can be read back from the
 * status log. Every Qt warning fails a test, and after each remove row no process of the fake tool
 * may survive the queue.
 */
#include "fake_ytdlp.h"

#include "queue/download_queue.h"

#include <QRegularExpression>
#include <QTest>

using namespace zelvo;
using namespace zelvo_test;

namespace {

// Collects each task's url in queue order, for comparing with a plain list of names.
QStringList urls(const QList<DownloadTask> &tasks)
{
    QStringList result;
    for (const DownloadTask &t : tasks)
        result.append(t.url);
    return result;
}

} // namespace

class TestQueueModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Any Qt warning (a timer or process left to the wrong thread, ...) is a failure.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void empty_queue()
    {
        // No tools are given, since nothing is run.
        DownloadQueue queue({}, unavailable_process_control());
        // -1 here means no task has been processed.
        QCOMPARE(queue.current_index(), -1);
        QVERIFY(!queue.running());
        QVERIFY(queue.tasks().isEmpty());
        const DownloadQueue::Status s = queue.status();
        QCOMPARE(s.text(), QStringLiteral("Queue: 0 / 0 completed"));
        // With zero tasks the percentage is 0 rather than a division by zero.
        QCOMPARE(s.percentage, 0.0);
        // Removing from an empty queue reports NoSuchTask.
        QCOMPARE(queue.remove_at(0), DownloadQueue::RemoveResult::NoSuchTask);
    }

    void append_keeps_order_and_fields()
    {
        DownloadQueue queue({}, unavailable_process_control());
        DownloadTask a = task_for(QStringLiteral("A"), QStringLiteral("/d"));
        a.cookies = QStringLiteral("/c.txt");
        a.src_info = SourceInfo{1000, 640, 360, QStringLiteral("mp4")};
        queue.append(a);
        queue.append(task_for(QStringLiteral("A"), QStringLiteral("/e"))); // the same URL again
        // A repeated URL is kept as its own task.
        QCOMPARE(queue.tasks().size(), 2);
        // The whole first task compares equal, including cookies and src_info.
        QCOMPARE(queue.tasks().first(), a);
        QCOMPARE(queue.tasks().last().dest, QStringLiteral("/e"));
        // Appending never starts a run or moves the index.
        QCOMPARE(queue.current_index(), -1);
        QCOMPARE(queue.status().text(), QStringLiteral("Queue: 0 / 2 completed"));
    }

    // Removal while no run is active, then the next Start. The index comes from a real run over
    // the first `index + 1` tasks, which all succeed; the rest are added afterwards. Whatever
    // is removed, the next run begins with the first task that was never processed.
    void remove_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("names_after");
        QTest::addColumn<int>("index_after");
        QTest::addColumn<QString>("label_after");
        QTest::addColumn<QString>("next_first");

        const QStringList abcde{QStringLiteral("ok-A"), QStringLiteral("ok-B"),
                                QStringLiteral("ok-C"), QStringLiteral("ok-D"),
                                QStringLiteral("ok-E")};
        const QStringList abcd = abcde.first(4);
        const QStringList abc = abcde.first(3);
        // Carried as int because the result column is an int.
        const int removed = int(DownloadQueue::RemoveResult::Removed);
        const int none = int(DownloadQueue::RemoveResult::NoSuchTask);
        // Removes positions one after another, each against the already shortened list, just as
        // remove_at is called in the test.
        auto without = [](QStringList l, QList<int> positions) {
            for (int p : positions)
                l.removeAt(p);
            return l;
        };
        // names_after is derived: the shortened list when removal succeeds, otherwise the names
        // unchanged.
        auto row = [&](const char *name, const QStringList &names, int index, QList<int> positions,
                       int result, int index_after, const char *label, const char *next) {
            QTest::newRow(name) << names << index << positions << result
                                << (result == removed ? without(names, positions) : names)
                                << index_after << QString::fromLatin1(label)
                                << QString::fromLatin1(next);
        };

        // A, B and C are done, then D is added. Removing A moves the index from 2 to 1, leaving 2
        // of B, C and D done, so D runs next.
        row("before the index", abcd, 2, {0}, removed, 1, "Queue: 2 / 3 completed", "ok-D");
        // Removing D, which never ran, leaves all three done, so the next Start begins again at A.
        row("after the index", abcd, 2, {3}, removed, 2, "Queue: 3 / 3 completed", "ok-A");
        // The task behind the removed one at the index was never downloaded.
        row("at the index, tasks behind", abcd, 2, {2}, removed, 1, "Queue: 2 / 3 completed",
            "ok-D");
        // With nothing after the index, the next run starts over at A.
        row("at the index, the last task", abc, 2, {2}, removed, 1, "Queue: 2 / 2 completed",
            "ok-A");
        // A, B, C downloaded, D and E added, C removed: D comes next, not E.
        row("finished run, later tasks, the last done removed", abcde, 2, {2}, removed, 1,
            "Queue: 2 / 4 completed", "ok-D");
        // Position 0 three times removes A, B and C, all done. The index drops to -1 and D starts
        // next.
        row("several rows at and before the index", abcde, 2, {0, 0, 0}, removed, -1,
            "Queue: 0 / 2 completed", "ok-D");
        // D at 3 goes first, then B at 1 in the shortened list. That leaves A, C and E with C at
        // index 1, so E is next.
        row("several rows around the index", abcde, 2, {3, 1}, removed, 1, "Queue: 2 / 3 completed",
            "ok-E");
        // Empty after removal: an empty next_first skips the second run.
        row("only task, never run", abc.first(1), -1, {0}, removed, -1, "Queue: 0 / 0 completed",
            "");
        row("only task, after a run", abc.first(1), 0, {0}, removed, -1, "Queue: 0 / 0 completed",
            "");
        // With no run yet, removal leaves the index at -1.
        row("never run", abc, -1, {1}, removed, -1, "Queue: 0 / 2 completed", "ok-A");
        row("one done of three", abc, 0, {2}, removed, 0, "Queue: 1 / 2 completed", "ok-B");
        // Positions outside 0 to size-1 report NoSuchTask and change nothing.
        row("past the end", abc, 0, {3}, none, 0, "Queue: 1 / 3 completed", "ok-B");
        row("negative", abc, 0, {-1}, none, 0, "Queue: 1 / 3 completed", "ok-B");
    }

    void remove()
    {
        QFETCH(QStringList, names);
        QFETCH(int, index);
        QFETCH(QList<int>, positions);
        QFETCH(int, result);
        QFETCH(QStringList, names_after);
        QFETCH(int, index_after);
        QFETCH(QString, label_after);
        QFETCH(QString, next_first);

        // Declared outside the inner scope, so survivors is read after the queue has been
        // destroyed.
        FakeYtdlp fake;
        {
            DownloadQueue queue(fake.tools(), unavailable_process_control());
            Logs logs(queue.channel());
            // Only the first index + 1 tasks are run; with index -1 both this loop and the run are
            // skipped.
            for (int i = 0; i <= index; ++i)
                queue.append(task_for(names[i], fake.path()));
            if (index >= 0)
                QVERIFY(run_to_end(queue));
            for (int i = index + 1; i < names.size(); ++i)
                queue.append(task_for(names[i], fake.path()));
            // The run leaves the index on the last task it processed.
            QCOMPARE(queue.current_index(), index);

            for (int position : positions)
                QCOMPARE(int(queue.remove_at(position)), result);
            QCOMPARE(urls(queue.tasks()), names_after);
            QCOMPARE(queue.current_index(), index_after);
            const DownloadQueue::Status s = queue.status();
            QCOMPARE(s.text(), label_after);
            QCOMPARE(s.total, names_after.size());
            // The percentage must equal 100 * completed / total, or 0 for an empty queue, within
            // 1e-9.
            QVERIFY(qAbs(s.percentage - (s.total ? 100.0 * s.completed / s.total : 0.0)) < 1e-9);

            if (!next_first.isEmpty()) {
                // Cleared so that the match below finds this run's first start message, not the
                // earlier run's.
                logs.clear();
                QVERIFY(run_to_end(queue));
                const QRegularExpressionMatch first =
                    QRegularExpression(QStringLiteral("Starting download \\d+/\\d+\nURL: (\\S+)"))
                        .match(logs.status);
                QVERIFY(first.hasMatch());
                QCOMPARE(first.captured(1), next_first);
            }
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }
};

QTEST_GUILESS_MAIN(TestQueueModel)
#include "test_queue_model.moc"
