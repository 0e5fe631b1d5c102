#include "gui/window_fit.h"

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

} // namespace zelvo
