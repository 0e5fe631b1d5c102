#include "queue/updates.h"

#include <QMetaObject>

#include <utility>

namespace zelvo {

UpdateChannel::UpdateChannel(QObject *parent)
    : QObject(parent) {}

void UpdateChannel::post(Update update) {
    post(QList<Update>{std::move(update)});
}

void UpdateChannel::post(QList<Update> updates) {
    if (updates.isEmpty())
        return;
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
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

void UpdateChannel::flush() {
    QList<Update> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(pending_);
    }
    if (!all.isEmpty())
        Q_EMIT delivered(all);
}

void UpdateChannel::set_max_batch(qsizetype n) {
    std::lock_guard lock(mutex_);
    max_batch_ = qMax<qsizetype>(1, n);
}

void UpdateChannel::drain() {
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
    if (!batch.isEmpty())
        Q_EMIT delivered(batch);
}

} // namespace zelvo
