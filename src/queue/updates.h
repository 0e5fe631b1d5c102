#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <mutex>

namespace zelvo {

// One change the GUI makes on behalf of the queue core. Texts are final: the GUI appends them
// as they are.
struct Update {
    enum class Kind {
        ProgressReset, // current progress bar to 0
        QueueStatus,   // re-read the queue state and show the completed count
        StatusText,    // append text to the status log
        DebugText,     // append text to the debug log
        Bar,           // current progress bar to `value`
        RunStarted,    // a new run begins: both logs emptied, current progress bar to 0
    };
    Kind kind;
    QString text;
    double value = 0;

    friend bool operator==(const Update &, const Update &) = default;
};

// The one ordered channel from any thread to the thread that owns this object. post() never
// blocks on the receiver; updates are handed over in batches, in posting order, through
// `delivered`, with at most one pending wake-up event at any time.
class UpdateChannel : public QObject {
    Q_OBJECT
public:
    explicit UpdateChannel(QObject *parent = nullptr);

    void post(Update update);
    void post(QList<Update> updates);

    // Delivers everything pending now, on the owner thread.
    void flush();

    // Largest batch handed to one `delivered` emission before control returns to the event loop.
    void set_max_batch(qsizetype n);

    // Updates posted but not yet delivered; a producer that outruns the receiver waits on it.
    qsizetype backlog() const;

    // Runs `callback` on the owner thread once everything posted so far has been delivered,
    // through the usual batches (at once when nothing is pending).
    void call_when_delivered(std::function<void()> callback);

Q_SIGNALS:
    void delivered(const QList<Update> &batch);

private:
    // Queued by name: the call's event is then built inside Qt and carries nothing of ours.
    Q_INVOKABLE void drain();

    void run_due_callbacks();

    mutable std::mutex mutex_; // a std::mutex so that ThreadSanitizer sees the hand-over
    QList<Update> pending_;
    bool wake_pending_ = false;
    // About 3,000 output lines: few text insertions for a flood, and one batch still applied in
    // well under 50 ms on a 2-core machine (bench_flood).
    qsizetype max_batch_ = 6000;
    quint64 posted_ = 0; // under mutex_
    // Owner thread only.
    quint64 delivered_ = 0;
    std::vector<std::pair<quint64, std::function<void()>>> callbacks_;
};

} // namespace zelvo
