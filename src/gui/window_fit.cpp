#include "gui/window_fit.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace zelvo {

WindowFit fit_window(const QRect &available, const QMargins &frame, QSize wanted, QSize minimum)
{
    const QSize frame_extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize room = available.size() - frame_extra;
    const QSize size = wanted.boundedTo(room).expandedTo(minimum).expandedTo(QSize(0, 0));
    if (size == wanted && wanted.width() <= room.width() && wanted.height() <= room.height())
        return {wanted, std::nullopt};

    const QSize outer = size + frame_extra;
    const int x = available.left() + std::max(0, (available.width() - outer.width()) / 2);
    const int y = available.top() + std::max(0, (available.height() - outer.height()) / 2);
    return {size, QPoint(x, y)};
}

QPoint keep_frame_on(const QRect &available, const QRect &frame)
{
    // One direction: the start that keeps [start, start + size) inside [low, low + room), or
    // `low` when it cannot.
    const auto keep = [](int start, int size, int low, int room) {
        return std::max(low, std::min(start, low + room - size));
    };
    return {keep(frame.left(), frame.width(), available.left(), available.width()),
            keep(frame.top(), frame.height(), available.top(), available.height())};
}

namespace {

// Fits the window again once its real frame is known, then goes. On Windows, macOS and the
// offscreen platform the frame is known when the window is about to show; on X11 only after the
// window manager has framed it, which the window learns as a move (the frame pushes the inner
// area down and right) some time after it was shown.
class RefitOnFrame : public QObject {
public:
    RefitOnFrame(QWidget *window, QSize wanted)
        : QObject(window)
        , window_(window)
        , wanted_(wanted)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // Before the platform shows the window, so that a frame known now causes no jump.
            refit();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            // Not inside the platform's own geometry handling.
            if (!queued_) {
                queued_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        queued_ = false;
                        refit();
                    },
                    Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void refit()
    {
        const QWindow *handle = window_->windowHandle();
        if (!handle || !window_->isVisible())
            return;
        const QMargins frame = handle->frameMargins();
        if (frame.isNull())
            return; // not framed yet, or never (no window manager): the first place stands
        window_->removeEventFilter(this);
        deleteLater();
        // Maximised, full-screen or minimised by the user or the system: theirs to keep.
        if (window_->windowState() &
            (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
            return;
        const QScreen *screen = window_->screen();
        if (!screen)
            return;
        const QRect available = screen->availableGeometry();
        const WindowFit fit = fit_window(available, frame, wanted_, window_->minimumSizeHint());
        const QPoint origin = fit.frame_origin.value_or(keep_frame_on(
            available, QRect(window_->frameGeometry().topLeft(), fit.size.grownBy(frame))));
        if (window_->size() != fit.size)
            window_->resize(fit.size);
        // Once the window exists and its frame is known, move() places the frame.
        if (window_->frameGeometry().topLeft() != origin)
            window_->move(origin);
    }

    QPointer<QWidget> window_;
    QSize wanted_;
    bool queued_ = false;
};

} // namespace

void place_on_screen(QWidget *window, QSize wanted)
{
    // A window whose native window exists already may know its frame (Windows, macOS).
    const QWindow *handle = window->windowHandle();
    QMargins frame = handle ? handle->frameMargins() : QMargins();
    if (frame.isNull())
        frame = TYPICAL_FRAME_MARGINS;
    if (const QScreen *screen = window->screen()) {
        const WindowFit fit =
            fit_window(screen->availableGeometry(), frame, wanted, window->minimumSizeHint());
        window->resize(fit.size);
        // Before the native window exists, move() sets the frame's position, and Qt asks the
        // X11 window manager to put the frame there. The native window is therefore not made
        // before this point: one made earlier is placed by its inner area, and the frame would
        // end above the screen.
        if (fit.frame_origin)
            window->move(*fit.frame_origin);
    }
    new RefitOnFrame(window, wanted);
}

} // namespace zelvo
