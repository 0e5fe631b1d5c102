#include "queue/updates.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <thread>

using zelvo::Update;
using zelvo::UpdateChannel;

namespace {

Update numbered(int n)
{
    return {Update::Kind::DebugText, QString::number(n)};
}

// Counts the wake-up events the channel receives.
class EventCounter : public QObject {
public:
    int meta_calls = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++meta_calls;
        return false;
    }
};

struct Received {
    QList<Update> updates;
    QList<qsizetype> batch_sizes;
};

void collect(UpdateChannel &channel, Received &into)
{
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

    // The end of a run is announced only after its last update has arrived, and the updates
    // still arrive in bounded batches rather than in one delivery.
    void callback_waits_for_everything_posted_before_it()
    {
        UpdateChannel channel;
        channel.set_max_batch(1000);
        Received received;
        collect(channel, received);
        QList<qsizetype> seen_at_callback;

        channel.call_when_delivered([&] { seen_at_callback.append(received.updates.size()); });
        QCOMPARE(seen_at_callback, QList<qsizetype>{0}); // nothing pending: at once

        for (int i = 0; i < 4500; ++i)
            channel.post(numbered(i));
        QCOMPARE(channel.backlog(), 4500);
        channel.call_when_delivered([&] { seen_at_callback.append(received.updates.size()); });
        channel.post(numbered(4500)); // posted after the request: not waited for
        QCOMPARE(seen_at_callback.size(), 1);

        QTRY_COMPARE(received.updates.size(), 4501);
        // Not before the batch that completes the first 4500, which also carries the later one.
        QCOMPARE(seen_at_callback, (QList<qsizetype>{0, 4501}));
        QCOMPARE(received.batch_sizes, (QList<qsizetype>{1000, 1000, 1000, 1000, 501}));
        QCOMPARE(channel.backlog(), 0);
    }

    void many_posts_wake_the_owner_once()
    {
        UpdateChannel channel;
        EventCounter counter;
        channel.installEventFilter(&counter);
        Received got;
        collect(channel, got);

        for (int i = 0; i < 1000; ++i)
            channel.post(numbered(i));
        QVERIFY(got.updates.isEmpty()); // nothing is handed over inside post()
        QTRY_COMPARE(got.updates.size(), 1000);
        QCoreApplication::processEvents();
        QCOMPARE(counter.meta_calls, 1);
        QCOMPARE(got.batch_sizes, QList<qsizetype>{1000});
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(got.updates[i], numbered(i));
    }

    void a_flood_is_handed_over_in_bounded_batches()
    {
        UpdateChannel channel;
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

    void flush_delivers_now_and_keeps_order()
    {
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
        QCoreApplication::processEvents();
        QCOMPARE(got.updates.size(), 4);
    }

    // One batch a turn, sized to what the receiver manages within the turn's budget: a slow
    // receiver gets small batches, so a flood cannot stall its thread; a fast one gets large
    // batches, so a flood costs few hand-overs.
    void batches_follow_the_receivers_speed()
    {
        QList<Update> flood;
        for (int i = 0; i < 30'000; ++i)
            flood.append(numbered(i));

        UpdateChannel fast;
        fast.set_turn_budget(std::chrono::seconds(5)); // never exceeded, however busy the machine
        Received fast_got;
        collect(fast, fast_got);
        fast.post(flood);
        QTRY_COMPARE(fast_got.updates.size(), flood.size());
        QCOMPARE(fast_got.batch_sizes.first(), 3000);
        QCOMPARE(*std::max_element(fast_got.batch_sizes.begin(), fast_got.batch_sizes.end()), 6000);

        UpdateChannel slow;
        slow.set_turn_budget(std::chrono::milliseconds(5));
        Received slow_got;
        collect(slow, slow_got);
        // 20 µs an update: the first batch of 3,000 takes 60 ms, twelve times the budget.
        connect(&slow, &UpdateChannel::delivered, &slow, [](const QList<Update> &batch) {
            std::this_thread::sleep_for(std::chrono::microseconds(20) * batch.size());
        });
        slow.post(flood.first(10'000));
        QTRY_COMPARE_WITH_TIMEOUT(slow_got.updates.size(), 10'000, 60'000);
        QCOMPARE(slow_got.batch_sizes.first(), 3000);
        // Each batch over the budget makes the next one smaller, down to what fits.
        QVERIFY(slow_got.batch_sizes.size() > 5);
        QVERIFY2(slow_got.batch_sizes.last() <= 300,
                 qPrintable(QString::number(slow_got.batch_sizes.last())));
        for (int i = 0; i < 10'000; ++i)
            QCOMPARE(slow_got.updates[i], numbered(i));
    }

    // Posting from a worker while the owner drains: nothing lost, nothing reordered.
    void posts_from_another_thread_arrive_in_order()
    {
        UpdateChannel channel;
        channel.set_max_batch(97);
        Received got;
        collect(channel, got);

        constexpr int total = 50'000;
        std::thread worker([&channel] {
            int n = 0;
            while (n < total) {
                QList<Update> chunk;
                for (int k = 0; k < 1 + n % 13 && n < total; ++k)
                    chunk.append(numbered(n++));
                channel.post(std::move(chunk));
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(got.updates.size(), total, 60'000);
        worker.join();
        for (int i = 0; i < total; ++i)
            QCOMPARE(got.updates[i].text, QString::number(i));
        for (qsizetype size : got.batch_sizes)
            QVERIFY(size <= 97);
    }
};

QTEST_GUILESS_MAIN(TestUpdateChannel)
#include "test_update_channel.moc"
