// Posted on any thread, delivered on the channel's owner thread (the GUI thread).

#include "queue/updates.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

namespace zelvo {

struct UpdateChannel::Core {
    std::mutex mutex; // a std::mutex so that ThreadSanitizer sees the hand-over
    QList<Update> pending;
    qsizetype pending_chars = 0;
    bool wake_pending = false;
    quint64 posted = 0;
    // About 3,000 output lines: few text insertions for a flood; the turn budget bounds the
    // time each turn spends.
    qsizetype max_batch = 6000;
    // Cleared when the channel goes; a post never wakes a channel that is gone.
    UpdateChannel *owner = nullptr;

    void post(QList<Update> updates)
    {
        if (updates.isEmpty())
            return;
        std::lock_guard lock(mutex);
        posted += quint64(updates.size());
        for (const Update &u : updates)
            pending_chars += u.text.size();
        pending.append(std::move(updates));
        // One wake-up event at most, however many posts pile up before the owner runs it.
        // Queued under the lock, so that the owner cannot be destroyed in between.
        if (!wake_pending && owner) {
            wake_pending = true;
            QMetaObject::invokeMethod(owner, "drain", Qt::QueuedConnection);
        }
    }

    QList<Update> take(qsizetype max, bool *more)
    {
        std::lock_guard lock(mutex);
        QList<Update> batch;
        if (pending.size() <= max) {
            batch.swap(pending);
        } else {
            batch = pending.first(max);
            pending.remove(0, max);
        }
        for (const Update &u : batch)
            pending_chars -= u.text.size();
        *more = !pending.isEmpty();
        return batch;
    }
};

void UpdateChannel::Poster::post(Update update) const
{
    core_->post(QList<Update>{std::move(update)});
}

void UpdateChannel::Poster::post(QList<Update> updates) const
{
    core_->post(std::move(updates));
}

qsizetype UpdateChannel::Poster::backlog() const
{
    std::lock_guard lock(core_->mutex);
    return core_->pending.size();
}

qsizetype UpdateChannel::Poster::backlog_chars() const
{
    std::lock_guard lock(core_->mutex);
    return core_->pending_chars;
}

UpdateChannel::UpdateChannel(QObject *parent)
    : QObject(parent)
    , core_(std::make_shared<Core>())
{
    core_->owner = this;
}

UpdateChannel::~UpdateChannel()
{
    std::lock_guard lock(core_->mutex);
    core_->owner = nullptr;
}

UpdateChannel::Poster UpdateChannel::poster() const
{
    Poster p;
    p.core_ = core_;
    return p;
}

void UpdateChannel::post(Update update)
{
    core_->post(QList<Update>{std::move(update)});
}

void UpdateChannel::post(QList<Update> updates)
{
    core_->post(std::move(updates));
}

void UpdateChannel::flush()
{
    bool more = false;
    QList<Update> all = core_->take(std::numeric_limits<qsizetype>::max(), &more);
    if (!all.isEmpty())
        hand_over(std::move(all));
    run_due_callbacks();
}

qsizetype UpdateChannel::backlog() const
{
    return poster().backlog();
}

void UpdateChannel::call_when_delivered(std::function<void()> callback)
{
    quint64 target = 0;
    {
        std::lock_guard lock(core_->mutex);
        target = core_->posted;
    }
    callbacks_.emplace_back(target, std::move(callback));
    run_due_callbacks();
}

void UpdateChannel::run_due_callbacks()
{
    while (!callbacks_.empty() && callbacks_.front().first <= delivered_) {
        const std::function<void()> callback = std::move(callbacks_.front().second);
        callbacks_.erase(callbacks_.begin());
        callback();
    }
}

void UpdateChannel::set_max_batch(qsizetype n)
{
    std::lock_guard lock(core_->mutex);
    core_->max_batch = qMax<qsizetype>(1, n);
}

void UpdateChannel::set_turn_budget(std::chrono::microseconds budget)
{
    turn_budget_ = budget;
}

void UpdateChannel::hand_over(QList<Update> batch)
{
    delivered_ += quint64(batch.size());
    Q_EMIT delivered(batch);
}

void UpdateChannel::drain()
{
    qsizetype max_batch = 0;
    {
        std::lock_guard lock(core_->mutex);
        max_batch = core_->max_batch;
    }
    const qint64 budget_ns = qint64(turn_budget_.count()) * 1000;
    QElapsedTimer turn;
    turn.start();
    bool more = false;
    QList<Update> batch = core_->take(std::min(batch_size_, max_batch), &more);
    const qsizetype taken = batch.size();
    if (taken > 0) {
        hand_over(std::move(batch));
        // One batch a turn, as large as the budget allows: each hand-over has a cost of its own
        // (a text insertion per log), so many small ones cost more than a few large ones.
        const qint64 took = turn.nsecsElapsed();
        if (taken >= batch_size_ && took < budget_ns * 2 / 3)
            batch_size_ = std::min(batch_size_ + batch_size_ / 2, max_batch);
        else if (took > budget_ns)
            batch_size_ = std::max<qsizetype>(batch_size_ * 2 / 3, 64);
    }
    run_due_callbacks();
    {
        std::lock_guard lock(core_->mutex);
        more = !core_->pending.isEmpty();
        // The flag stays set while a further wake-up is on its way.
        core_->wake_pending = more;
        if (more)
            QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
    }
}

} // namespace zelvo
