/*
 * Checks how UpdateChannel hands posted updates to its owner. Updates given to post() are
 * delivered later through the delivered signal, in batches no larger than the set maximum and in
 * posting order. Many posts before a delivery are expected to share a single MetaCall wake-up, and
 * flush() is expected to deliver at once. The last test posts from a std::thread while the owner's
 * event loop drains, checking order and batch size across threads.
 */
#include "queue/updates.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <thread>

using zelvo::Update;
using zelvo::UpdateChannel;

namespace {

Update numbered(int n) {
    return {Update::Kind::DebugText, QString::number(n)};
}

// Counts the wake-up events the channel receives.
class EventCounter : public QObject {
public:
    // MetaCall events seen, counted as the channel's wake-ups.
    int meta_calls = 0;

protected:
    // Returning false lets every event still reach the channel, so counting does not change
    // delivery.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::MetaCall)
            ++meta_calls;
        return false;
    }
};

struct Received {
    QList<Update> updates;
    QList<qsizetype> batch_sizes;
};

// The lambda keeps a reference to `into`, which must stay alive as long as the channel can emit
// delivered; the channel itself is the context object.
void collect(UpdateChannel &channel, Received &into) {
    QObject::connect(&channel, &UpdateChannel::delivered, &channel,
                     [&into](const QList<Update> &batch) {
                         into.updates += batch;
                         into.batch_sizes.append(batch.size());
                     });
}

} // namespace

class TestUpdateChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Any Qt warning (a timer or process left to the wrong thread, ...) is a failure.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void many_posts_wake_the_owner_once() {
        UpdateChannel channel;
        EventCounter counter;
        channel.installEventFilter(&counter);
        Received got;
        collect(channel, got);

        for (int i = 0; i < 1000; ++i)
            channel.post(numbered(i));
        QVERIFY(got.updates.isEmpty()); // nothing is handed over inside post()
        QTRY_COMPARE(got.updates.size(), 1000);
        // Gives any second wake-up a chance to arrive before the count is checked, so a stray
        // extra one would make the count 2.
        QCoreApplication::processEvents();
        QCOMPARE(counter.meta_calls, 1);
        QCOMPARE(got.batch_sizes, QList<qsizetype>{1000});
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(got.updates[i], numbered(i));
    }

    void a_flood_is_handed_over_in_bounded_batches() {
        UpdateChannel channel;
        // With a limit of 300, the 1001 updates are expected as 300, 300, 300 and 101. The single
        // post after the flood joins the last batch instead of arriving on its own.
        channel.set_max_batch(300);
        Received got;
        collect(channel, got);

        QList<Update> flood;
        for (int i = 0; i < 1000; ++i)
            flood.append(numbered(i));
        channel.post(flood);
        channel.post(numbered(1000));
        QTRY_COMPARE(got.updates.size(), 1001);
        QCOMPARE(got.batch_sizes, (QList<qsizetype>{300, 300, 300, 101}));
        for (int i = 0; i <= 1000; ++i)
            QCOMPARE(got.updates[i], numbered(i));
    }

    void flush_delivers_now_and_keeps_order() {
        UpdateChannel channel;
        Received got;
        collect(channel, got);

        channel.post(numbered(0));
        channel.post({numbered(1), numbered(2)});
        channel.flush();
        QCOMPARE(got.updates, (QList<Update>{numbered(0), numbered(1), numbered(2)}));
        channel.post(numbered(3)); // the wake-up still pending from before carries it
        QTRY_COMPARE(got.updates.size(), 4);
        QCOMPARE(got.updates.last(), numbered(3));
        // Runs the pending wake-up once more; the size must stay at 4, so flush() must not let an
        // update be delivered twice.
        QCoreApplication::processEvents();
        QCOMPARE(got.updates.size(), 4);
    }

    // Posting from a worker while the owner drains: nothing lost, nothing reordered.
    void posts_from_another_thread_arrive_in_order() {
        UpdateChannel channel;
        channel.set_max_batch(97);
        Received got;
        collect(channel, got);

        constexpr int total = 50'000;
        std::thread worker([&channel] {
            int n = 0;
            while (n < total) {
                QList<Update> chunk;
                // Chunk sizes cycle through 1 to 13: n = 0 gives one update, n = 1 gives two (1,
                // 2), n = 3 gives four. The `n < total` check cuts the last chunk short at 50 000.
                for (int k = 0; k < 1 + n % 13 && n < total; ++k)
                    chunk.append(numbered(n++));
                channel.post(std::move(chunk));
            }
        });
        // Delivery of all 50 000 updates may take up to 60 s; the worker is joined only after they
        // have arrived.
        QTRY_COMPARE_WITH_TIMEOUT(got.updates.size(), total, 60'000);
        worker.join();
        for (int i = 0; i < total; ++i)
            QCOMPARE(got.updates[i].text, QString::number(i));
        // Every batch, including those filled by posts that raced the drain, must respect the
        // limit of 97.
        for (qsizetype size : got.batch_sizes)
            QVERIFY(size <= 97);
    }
};

QTEST_GUILESS_MAIN(TestUpdateChannel)
#include "tst_update_channel.moc"
