/*
 * Checks the bookkeeping of DownloadQueue: task order and fields, the current index, the status
 * label and percentage, and what remove_at() returns and leaves behind. remove() rebuilds each
 * table row as real queue state. It appends the first `index + 1` tasks, runs them to the end with
 * the fake yt-dlp, and appends the rest. That makes current_index() equal the row's index before
 * the removal is tried. Every queue is destroyed before the fake is asked for survivors, so each
 * row also expects that nothing the fake left running outlives the queue.
 */
#include "fake_ytdlp.h"

#include "queue/download_queue.h"

#include <QRegularExpression>
#include <QTest>

using namespace zelvo;
using namespace zelvo_test;

namespace {

// Lists the task URLs in queue order, so a row can compare the whole task list with a plain list
// of names.
QStringList urls(const QList<DownloadTask> &tasks) {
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

    // A queue with no tasks reports index -1 and a 0 / 0 label at 0 %, and even index 0 is
    // NoSuchTask.
    void empty_queue() {
        DownloadQueue queue({}, unavailable_process_control());
        QCOMPARE(queue.current_index(), -1);
        QVERIFY(!queue.running());
        QVERIFY(queue.tasks().isEmpty());
        const DownloadQueue::Status s = queue.status();
        QCOMPARE(s.text(), QStringLiteral("Queue: 0 / 0 completed"));
        QCOMPARE(s.percentage, 0.0);
        QCOMPARE(queue.remove_at(0), DownloadQueue::RemoveResult::NoSuchTask);
    }

    // Appending keeps a repeated URL as a separate task, keeps append order and keeps every field
    // intact; the whole task is compared with operator==, not just its URL.
    void append_keeps_order_and_fields() {
        DownloadQueue queue({}, unavailable_process_control());
        DownloadTask a = task_for(QStringLiteral("A"), QStringLiteral("/d"));
        a.cookies = QStringLiteral("/c.txt");
        a.src_info = SourceInfo{1000, 640, 360, QStringLiteral("mp4")};
        queue.append(a);
        queue.append(task_for(QStringLiteral("A"), QStringLiteral("/e"))); // the same URL again
        QCOMPARE(queue.tasks().size(), 2);
        QCOMPARE(queue.tasks().first(), a);
        QCOMPARE(queue.tasks().last().dest, QStringLiteral("/e"));
        QCOMPARE(queue.current_index(), -1);
        QCOMPARE(queue.status().text(), QStringLiteral("Queue: 0 / 2 completed"));
    }

    // Removal while no run is active. The index comes from a real run over the first
    // `index + 1` tasks; the task at the index then counts as completed.
    void remove_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("names_after");
        QTest::addColumn<int>("index_after");
        QTest::addColumn<QString>("label_after");
        QTest::addColumn<double>("percentage_after");

        const QStringList abcd{QStringLiteral("ok-A"), QStringLiteral("ok-B"),
                               QStringLiteral("ok-C"), QStringLiteral("ok-D")};
        const QStringList abc = abcd.first(3);
        // The results are stored as ints because the column is an int; remove() casts the real
        // result the same way before comparing.
        const int removed = int(DownloadQueue::RemoveResult::Removed);
        const int none = int(DownloadQueue::RemoveResult::NoSuchTask);
        // The list is taken by value, so each row gets its own shortened copy and abcd stays whole
        // for the next rows.
        auto without = [](QStringList l, int i) {
            l.removeAt(i);
            return l;
        };

        // With index 2 of four tasks, three count as completed; removing position 0 shifts the
        // index to 1, leaving 2 of 3 completed, that is 200 / 3 ≈ 66.67 %.
        QTest::newRow("before the index") << abcd << 2 << 0 << removed << without(abcd, 0) << 1
                                          << QStringLiteral("Queue: 2 / 3 completed") << 200.0 / 3;
        QTest::newRow("after the index") << abcd << 2 << 3 << removed << without(abcd, 3) << 2
                                         << QStringLiteral("Queue: 3 / 3 completed") << 100.0;
        QTest::newRow("at the index, tasks behind")
            << abcd << 2 << 2 << removed << without(abcd, 2) << 2
            << QStringLiteral("Queue: 3 / 3 completed") << 100.0;
        QTest::newRow("at the index, the last task")
            << abc << 2 << 2 << removed << without(abc, 2) << 1
            << QStringLiteral("Queue: 2 / 2 completed") << 100.0;
        // Index -1 means no task is appended before the run and no run happens, so all tasks are
        // appended afterwards.
        QTest::newRow("only task, never run")
            << abc.first(1) << -1 << 0 << removed << QStringList{} << -1
            << QStringLiteral("Queue: 0 / 0 completed") << 0.0;
        QTest::newRow("only task, after a run")
            << abc.first(1) << 0 << 0 << removed << QStringList{} << -1
            << QStringLiteral("Queue: 0 / 0 completed") << 0.0;
        QTest::newRow("never run") << abc << -1 << 1 << removed << without(abc, 1) << -1
                                   << QStringLiteral("Queue: 0 / 2 completed") << 0.0;
        QTest::newRow("one done of three") << abc << 0 << 2 << removed << without(abc, 2) << 0
                                           << QStringLiteral("Queue: 1 / 2 completed") << 50.0;
        // Positions outside 0..size-1 are rejected and leave tasks, index and label unchanged: 1
        // of 3 completed stays at 100 / 3 %.
        QTest::newRow("past the end") << abc << 0 << 3 << none << abc << 0
                                      << QStringLiteral("Queue: 1 / 3 completed") << 100.0 / 3;
        QTest::newRow("negative") << abc << 0 << -1 << none << abc << 0
                                  << QStringLiteral("Queue: 1 / 3 completed") << 100.0 / 3;
    }

    void remove() {
        QFETCH(QStringList, names);
        QFETCH(int, index);
        QFETCH(int, position);
        QFETCH(int, result);
        QFETCH(QStringList, names_after);
        QFETCH(int, index_after);
        QFETCH(QString, label_after);
        QFETCH(double, percentage_after);

        // The fake is declared outside the inner block so the queue is destroyed first and
        // survivors() is read only after it is gone.
        FakeYtdlp fake;
        {
            DownloadQueue queue(fake.tools(), unavailable_process_control());
            for (int i = 0; i <= index; ++i)
                queue.append(task_for(names[i], fake.path()));
            // A run is started only when at least one task was appended; run_to_end() must succeed
            // for the row to be meaningful.
            if (index >= 0)
                QVERIFY(run_to_end(queue));
            for (int i = index + 1; i < names.size(); ++i)
                queue.append(task_for(names[i], fake.path()));
            QCOMPARE(queue.current_index(), index);

            QCOMPARE(int(queue.remove_at(position)), result);
            QCOMPARE(urls(queue.tasks()), names_after);
            QCOMPARE(queue.current_index(), index_after);
            const DownloadQueue::Status s = queue.status();
            QCOMPARE(s.text(), label_after);
            // The status total must follow the task count after the removal, not only the label
            // text.
            QCOMPARE(s.total, names_after.size());
            // Percentages such as 200 / 3 are not exact in floating point, so they are compared
            // within a tolerance rather than with QCOMPARE.
            QVERIFY(qAbs(s.percentage - percentage_after) < 1e-9);
        }
        QCOMPARE(fake.survivors(), QList<qint64>{});
    }
};

QTEST_GUILESS_MAIN(TestQueueModel)
#include "tst_queue_model.moc"
