#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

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

// Where a frame that the system placed should go: where it is, if it lies on the available
// area; otherwise moved the least that brings it onto the area, and where it is larger than the
// area, to the area's left or top edge, so that its title bar can be reached.
QPoint keep_frame_on(const QRect &available, const QRect &frame);

// Opens `window`, a top-level widget not shown yet, at `wanted` where that fits its screen's
// available area with its frame, else at the largest size that does, with the whole frame on
// the area. Until the window shows, its frame is not known everywhere (on X11 the window
// manager adds it only then), so a typical frame is assumed; once the real one is known, the
// size and place are corrected to it, once.
void place_on_screen(QWidget *window, QSize wanted);

} // namespace zelvo
