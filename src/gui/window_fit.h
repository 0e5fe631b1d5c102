#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace zelvo {

// Where the main window opens. Every value is in the screen's device-independent pixels, the
// unit of QScreen's geometry and of QWindow's frame margins, so a scaled screen needs no
// conversion here.
struct WindowFit {
    QSize size; // the window without its frame
    std::optional<QPoint>
        frame_origin; // where the frame's top-left goes; none: the system's choice
    friend bool operator==(const WindowFit &, const WindowFit &) = default;
};

// The frame a desktop typically draws (borders and a title bar), for when the real one is not
// known before the window is shown.
inline constexpr QMargins TYPICAL_FRAME_MARGINS(8, 32, 8, 8);

// The wanted size where it fits the available area together with the frame, placed by the
// system. Otherwise the largest size that fits, never below `minimum`, with the frame centred
// on the area; a window that cannot fit keeps its top-left corner (and so its title bar) on it.
WindowFit fit_window(const QRect &available, const QMargins &frame, QSize wanted, QSize minimum);

} // namespace zelvo
