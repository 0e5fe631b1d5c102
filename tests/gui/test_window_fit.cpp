#include "gui/window_fit.h"

#include <QTest>

using zelvo::fit_window;
using zelvo::WindowFit;

Q_DECLARE_METATYPE(zelvo::WindowFit)

namespace {

const QSize WANTED(1100, 800);
const QSize MINIMUM(830, 483);
const QMargins FRAME(8, 32, 8, 8); // 16 wide, 40 high in all

} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fit_window_data();
    void fit_window();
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
    QTest::newRow("one pixel short: shrunk and placed")
        << QRect(0, 0, 1116, 839) << FRAME << MINIMUM << WindowFit{QSize(1100, 799), QPoint(0, 0)};
    QTest::newRow("1366x768 with a 40 px task bar: full height, centred across")
        << QRect(0, 0, 1366, 728) << FRAME << MINIMUM
        << WindowFit{QSize(1100, 688), QPoint(125, 0)};
    QTest::newRow("1024x600 with a 40 px task bar: the whole area")
        << QRect(0, 0, 1024, 560) << FRAME << MINIMUM << WindowFit{QSize(1008, 520), QPoint(0, 0)};
    QTest::newRow("only the width is short: centred down")
        << QRect(0, 0, 1000, 1080) << FRAME << MINIMUM
        << WindowFit{QSize(984, 800), QPoint(0, 120)};
    QTest::newRow("a second screen with a panel on top: centred on that screen")
        << QRect(1920, 27, 1366, 741) << FRAME << MINIMUM
        << WindowFit{QSize(1100, 701), QPoint(2045, 27)};
    QTest::newRow("a screen left of the primary one")
        << QRect(-1024, 0, 1024, 600) << FRAME << MINIMUM
        << WindowFit{QSize(1008, 560), QPoint(-1024, 0)};
    QTest::newRow("an odd pixel left over goes to the right")
        << QRect(0, 0, 1367, 729) << FRAME << MINIMUM
        << WindowFit{QSize(1100, 689), QPoint(125, 0)};
    QTest::newRow("the frame the platform reports counts, not a typical one")
        << QRect(0, 0, 1366, 768) << QMargins(1, 1, 1, 1) << MINIMUM
        << WindowFit{QSize(1100, 766), QPoint(132, 0)};
    // 1280x1024 at scale factor 2 is 640x512 device-independent pixels.
    QTest::newRow("smaller than the minimum: the minimum, title bar on the screen")
        << QRect(0, 0, 640, 512) << FRAME << MINIMUM << WindowFit{MINIMUM, QPoint(0, 0)};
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
    QCOMPARE(fit.frame_origin.has_value(), expected.frame_origin.has_value());
    if (expected.frame_origin)
        QCOMPARE(*fit.frame_origin, *expected.frame_origin);
}

QTEST_GUILESS_MAIN(TestWindowFit)
#include "test_window_fit.moc"
