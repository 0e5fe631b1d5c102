#include "queue/updates.h"

#include <QMetaObject>

#include <utility>

namespace zelvo {

UpdateChannel::UpdateChannel(QObject *parent)
    : QObject(parent)
{
}

void UpdateChannel::post(Update update)
{
    post(QList<Update>{std::move(update)});
}

void UpdateChannel::post(QList<Update> updates)
{
    if (updates.isEmpty())
        return;
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        posted_ += quint64(updates.size());
        pending_.append(std::move(updates));
        if (!wake_pending_) {
            wake_pending_ = true;
            schedule = true;
        }
    }
    // One wake-up event at most, however many posts pile up before the owner thread runs it.
    if (schedule)
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void UpdateChannel::flush()
{
    QList<Update> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(pending_);
    }
    if (!all.isEmpty()) {
        delivered_ += quint64(all.size());
        Q_EMIT delivered(all);
    }
    run_due_callbacks();
}

qsizetype UpdateChannel::backlog() const
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void UpdateChannel::call_when_delivered(std::function<void()> callback)
{
    quint64 target = 0;
    {
        std::lock_guard lock(mutex_);
        target = posted_;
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
    std::lock_guard lock(mutex_);
    max_batch_ = qMax<qsizetype>(1, n);
}

void UpdateChannel::drain()
{
    QList<Update> batch;
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        if (pending_.size() <= max_batch_) {
            batch.swap(pending_);
        } else {
            batch = pending_.first(max_batch_);
            pending_.remove(0, max_batch_);
        }
        more = !pending_.isEmpty();
        // The flag stays set while a further wake-up is on its way.
        wake_pending_ = more;
    }
    // Re-scheduled before the hand-over so that a flood still gives the event loop a turn
    // between batches and posts from the worker never schedule a second wake-up.
    if (more)
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
    if (!batch.isEmpty()) {
        delivered_ += quint64(batch.size());
        Q_EMIT delivered(batch);
    }
    run_due_callbacks();
}

} // namespace zelvo
