#pragma once

// Posted on any thread (the worker), delivered on the thread that owns the channel (the GUI
// thread): the one ordered channel of updates from a run to the window.

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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
        BarBusy,       // current progress bar busy, without a percentage, until its next value
        TaskStates,    // re-read where each task stands and show it in its row
        UpdateMayHelp, // a download failed for a reason a newer yt-dlp usually cures
    };
    Kind kind;
    QString text;
    double value = 0;

    friend bool operator==(const Update &, const Update &) = default;
};

// The one ordered channel from any thread to the thread that owns this object. post() never
// blocks on the receiver; updates are handed over in batches, in posting order, through
// `delivered`, with at most one pending wake-up event at any time. Each turn of the owner's
// event loop hands over one batch, sized from the time the last ones took so that it fits a
// budget of a few milliseconds, then yields: a flood never stalls the owner however slow the
// machine or the receiver is.
class UpdateChannel : public QObject {
    Q_OBJECT
    struct Core;

public:
    // A producer's end of the channel. It shares the channel's queue, so posting stays safe
    // after the channel itself is gone: what is posted then is simply never delivered.
    class Poster {
    public:
        void post(Update update) const;
        void post(QList<Update> updates) const;
        // Updates posted but not yet delivered, and the characters of text they carry; a
        // producer that outruns the receiver waits on them.
        qsizetype backlog() const;
        qsizetype backlog_chars() const;

    private:
        friend class UpdateChannel;
        std::shared_ptr<Core> core_;
    };

    explicit UpdateChannel(QObject *parent = nullptr);
    ~UpdateChannel() override;

    Poster poster() const;
    void post(Update update);
    void post(QList<Update> updates);

    // Delivers everything pending now, on the owner thread.
    void flush();

    // Largest batch handed to one `delivered` emission.
    void set_max_batch(qsizetype n);
    // How long one turn of the owner's event loop should spend handing over a batch.
    void set_turn_budget(std::chrono::microseconds budget);

    qsizetype backlog() const;

    // Runs `callback` on the owner thread once everything posted so far has been delivered,
    // through the usual batches (at once when nothing is pending).
    void call_when_delivered(std::function<void()> callback);

Q_SIGNALS:
    void delivered(const QList<Update> &batch);

private:
    // Queued by name: the call's event is then built inside Qt and carries nothing of ours.
    Q_INVOKABLE void drain();

    void hand_over(QList<Update> batch);
    void run_due_callbacks();

    const std::shared_ptr<Core> core_;
    // Owner thread only.
    quint64 delivered_ = 0;
    std::vector<std::pair<quint64, std::function<void()>>> callbacks_;
    std::chrono::microseconds turn_budget_{12'000};
    // Size of the next batch, adapted to what the receiver takes within the turn budget; it
    // starts at about 1,500 output lines.
    qsizetype batch_size_ = 3000;
};

} // namespace zelvo
