/*
 * Table-driven tests for fit_window and keep_frame_on. fit_window turns a screen's available area,
 * the window frame's margins and a minimum size into a client size, with a frame origin only when
 * the window had to be fitted. keep_frame_on moves a frame rectangle back onto an area. Each row's
 * expected numbers can be traced from the 16 by 40 frame and the 1100x800 wanted size.
 */
#include "gui/window_fit.h"

#include <QTest>

using zelvo::fit_window;
using zelvo::keep_frame_on;
using zelvo::WindowFit;

// WindowFit must be a registered metatype before it can serve as a QTest column.
Q_DECLARE_METATYPE(zelvo::WindowFit)

namespace {

// Every fit_window row uses this size.
const QSize WANTED(1100, 800);
const QSize MINIMUM(830, 483);
const QMargins FRAME(8, 32, 8, 8); // 16 wide, 40 high in all

} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fit_window_data();
    void fit_window();
    void keep_frame_on_data();
    void keep_frame_on();
};

void TestWindowFit::fit_window_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<WindowFit>("expected");

    QTest::newRow("room to spare: the wanted size, placed by the system")
        << QRect(0, 0, 1920, 1040) << FRAME << MINIMUM << WindowFit{WANTED, std::nullopt};
    QTest::newRow("frame and window fill the area exactly")
        << QRect(0, 0, 1116, 840) << FRAME << MINIMUM << WindowFit{WANTED, std::nullopt};
    // The height 839 - 40 leaves 799. The width fits exactly, so no space is left to centre in and
    // x is 0.
    QTest::newRow("one pixel short: shrunk and placed")
        << QRect(0, 0, 1116, 839) << FRAME << MINIMUM << WindowFit{QSize(1100, 799), QPoint(0, 0)};
    // The height becomes 728 - 40 = 688. The framed width 1116 leaves 250 across, so x = 125.
    QTest::newRow("1366x768 with a 40 px task bar: full height, centred across")
        << QRect(0, 0, 1366, 728) << FRAME << MINIMUM
        << WindowFit{QSize(1100, 688), QPoint(125, 0)};
    QTest::newRow("1024x600 with a 40 px task bar: the whole area")
        << QRect(0, 0, 1024, 560) << FRAME << MINIMUM << WindowFit{QSize(1008, 520), QPoint(0, 0)};
    // The width becomes 1000 - 16 = 984. The framed height 840 leaves 240 of 1080, so y = 120.
    QTest::newRow("only the width is short: centred down")
        << QRect(0, 0, 1000, 1080) << FRAME << MINIMUM
        << WindowFit{QSize(984, 800), QPoint(0, 120)};
    // The origin follows the area's offset: x = 1920 + 125, y = 27, and the height is 741 - 40.
    QTest::newRow("a second screen with a panel on top: centred on that screen")
        << QRect(1920, 27, 1366, 741) << FRAME << MINIMUM
        << WindowFit{QSize(1100, 701), QPoint(2045, 27)};
    QTest::newRow("a screen left of the primary one")
        << QRect(-1024, 0, 1024, 600) << FRAME << MINIMUM
        << WindowFit{QSize(1008, 560), QPoint(-1024, 0)};
    // 1367 - 1116 = 251; the left side gets 125 and the right side 126.
    QTest::newRow("an odd pixel left over goes to the right")
        << QRect(0, 0, 1367, 729) << FRAME << MINIMUM
        << WindowFit{QSize(1100, 689), QPoint(125, 0)};
    // With a frame of 2 by 2, the height is 768 - 2 = 766 and x is (1366 - 1102) / 2 = 132.
    QTest::newRow("the frame the platform reports counts, not a typical one")
        << QRect(0, 0, 1366, 768) << QMargins(1, 1, 1, 1) << MINIMUM
        << WindowFit{QSize(1100, 766), QPoint(132, 0)};
    // 1280x1024 at scale factor 2 is 640x512 device-independent pixels.
    QTest::newRow("smaller than the minimum: the minimum, title bar on the screen")
        << QRect(0, 0, 640, 512) << FRAME << MINIMUM << WindowFit{MINIMUM, QPoint(0, 0)};
    // 830 + 16 exceeds 640, so the width stays at the minimum with x on the area's left edge,
    // while the height is still centred at (1080 - 840) / 2.
    QTest::newRow("too narrow but tall enough: centred down only")
        << QRect(100, 0, 640, 1080) << FRAME << MINIMUM
        << WindowFit{QSize(830, 800), QPoint(100, 120)};
}

void TestWindowFit::fit_window()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, minimum);
    QFETCH(WindowFit, expected);
    const WindowFit fit = zelvo::fit_window(available, frame, WANTED, minimum);
    QCOMPARE(fit.size, expected.size);
    // Whether an origin is present is compared first; if they differ, QCOMPARE returns before the
    // origin is dereferenced.
    QCOMPARE(fit.frame_origin.has_value(), expected.frame_origin.has_value());
    if (expected.frame_origin)
        QCOMPARE(*fit.frame_origin, *expected.frame_origin);
}

void TestWindowFit::keep_frame_on_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("expected");

    const QRect screen(0, 0, 1366, 768);
    QTest::newRow("on the area: stays") << screen << QRect(132, 0, 1102, 768) << QPoint(132, 0);
    QTest::newRow("title bar above the screen: down to its top")
        << screen << QRect(124, -20, 1102, 753) << QPoint(124, 0);
    QTest::newRow("past the left and top edges")
        << QRect(0, 0, 1024, 600) << QRect(-1, -20, 1010, 585) << QPoint(0, 0);
    // The frame ends 136 px past the right edge and 32 px past the bottom, so it moves from
    // 400,300 to 264,268.
    QTest::newRow("past the right and bottom edges: back by as much")
        << screen << QRect(400, 300, 1102, 500) << QPoint(264, 268);
    QTest::newRow("under a panel at the top: below it")
        << QRect(0, 30, 1366, 738) << QRect(124, 10, 1102, 723) << QPoint(124, 30);
    QTest::newRow("larger than the area: its top-left on the area's")
        << QRect(0, 0, 640, 512) << QRect(-50, 100, 846, 523) << QPoint(0, 0);
    QTest::newRow("a screen right of the primary one")
        << QRect(1920, 0, 1366, 768) << QRect(1800, -20, 1102, 753) << QPoint(1920, 0);
    // The frame's right edge at 910 lies past the area's right edge at 0, so x becomes -100 - 910
    // = -1010.
    QTest::newRow("a screen left of the primary one")
        << QRect(-1024, 0, 1024, 600) << QRect(-100, 10, 1010, 585) << QPoint(-1010, 10);
}

void TestWindowFit::keep_frame_on()
{
    QFETCH(QRect, available);
    QFETCH(QRect, frame);
    QFETCH(QPoint, expected);
    QCOMPARE(zelvo::keep_frame_on(available, frame), expected);
}

QTEST_GUILESS_MAIN(TestWindowFit)
#include "test_window_fit.moc"
