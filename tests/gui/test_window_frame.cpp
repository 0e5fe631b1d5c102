// The main window's frame under a real window manager: tests/gui/with_window_manager.sh starts
// Xvfb and openbox and runs this program on them (one ctest entry per screen). The frame's
// place is read from X as xwininfo and xprop report it, not from Qt. ZELVO_TEST_TOP_PANEL=<px>
// first puts a dock at the top of the screen that reserves that many pixels, as a desktop's
// panel does.

#include "gui/my_app.h"
#include "support/recording_desktop.h"
#include "support/test_window.h"

#include <QApplication>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

// What the tool printed; nothing when it failed.
std::optional<QString> run_tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString run(const QString &program, const QStringList &args)
{
    return run_tool(program, args).value_or(QString());
}

// One "Name:  value" line of xwininfo's output, as a number.
std::optional<qlonglong> field(const QString &xwininfo, const QString &name)
{
    const QRegularExpression line(
        QStringLiteral("^\\s*%1:\\s+(0x[0-9a-f]+|-?\\d+)").arg(QRegularExpression::escape(name)),
        QRegularExpression::MultilineOption);
    const auto match = line.match(xwininfo);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = match.captured(1).toLongLong(&ok, 0);
    return ok ? std::optional(value) : std::nullopt;
}

QString id_text(qlonglong id)
{
    return QStringLiteral("0x") + QString::number(id, 16);
}

// A window's place on the screen as xwininfo reports it.
std::optional<QRect> x_geometry(qlonglong id)
{
    const QString out = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id_text(id)});
    const auto x = field(out, QStringLiteral("Absolute upper-left X"));
    const auto y = field(out, QStringLiteral("Absolute upper-left Y"));
    const auto w = field(out, QStringLiteral("Width"));
    const auto h = field(out, QStringLiteral("Height"));
    if (!x || !y || !w || !h)
        return std::nullopt;
    return QRect(int(*x), int(*y), int(*w), int(*h));
}

// The window manager's frame of a client window: its ancestor that is a child of the root.
std::optional<qlonglong> frame_window(qlonglong client)
{
    qlonglong window = client;
    for (int depth = 0; depth < 10; ++depth) {
        const QString out = run(QStringLiteral("xwininfo"),
                                {QStringLiteral("-tree"), QStringLiteral("-id"), id_text(window)});
        const auto root = field(out, QStringLiteral("Root window id"));
        const auto parent = field(out, QStringLiteral("Parent window id"));
        if (!root || !parent)
            return std::nullopt;
        if (*parent == *root)
            return window;
        window = *parent;
    }
    return std::nullopt;
}

// The numbers of a CARDINAL property as xprop prints it: "NAME(CARDINAL) = 1, 2, 3".
QList<int> cardinals(const QStringList &xprop_args)
{
    const QString out = run(QStringLiteral("xprop"), xprop_args);
    const qsizetype eq = out.indexOf(u'=');
    QList<int> values;
    if (eq < 0)
        return values;
    for (const QString &part : out.mid(eq + 1).split(u',')) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (!ok)
            return {};
        values << value;
    }
    return values;
}

// As X11 geometry is written: 1102x768+132+0.
QString describe(const QRect &r)
{
    const auto offset = [](int v) {
        return (v < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(qAbs(v));
    };
    return QStringLiteral("%1x%2").arg(r.width()).arg(r.height()) + offset(r.x()) + offset(r.y());
}

struct XFigures {
    QRect frame;      // the frame window, from xwininfo
    QRect client;     // the window's own inner window, from xwininfo
    QMargins extents; // _NET_FRAME_EXTENTS, from xprop
    QRect work_area;  // _NET_WORKAREA of the first desktop
    QRect screen;     // the root window
    friend bool operator==(const XFigures &, const XFigures &) = default;
};

std::optional<XFigures> read_x(qlonglong client)
{
    const auto frame_id = frame_window(client);
    if (!frame_id)
        return std::nullopt;
    const auto frame = x_geometry(*frame_id);
    const auto inner = x_geometry(client);
    const QList<int> extents =
        cardinals({QStringLiteral("-id"), id_text(client), QStringLiteral("_NET_FRAME_EXTENTS")});
    const QList<int> area = cardinals({QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
    const QString root = run(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
    const auto width = field(root, QStringLiteral("Width"));
    const auto height = field(root, QStringLiteral("Height"));
    if (!frame || !inner || extents.size() != 4 || area.size() < 4 || !width || !height)
        return std::nullopt;
    // _NET_FRAME_EXTENTS: left, right, top, bottom.
    return XFigures{*frame, *inner, QMargins(extents[0], extents[2], extents[1], extents[3]),
                    QRect(area[0], area[1], area[2], area[3]),
                    QRect(0, 0, int(*width), int(*height))};
}

} // namespace

class TestWindowFrame : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    test::RecordingDesktop desktop_;
    QWidget *panel_ = nullptr;

    // A dock along the top of the screen that reserves `height` pixels, as a panel does.
    void add_top_panel(int height)
    {
        panel_ = new QWidget(nullptr, Qt::FramelessWindowHint);
        panel_->setAttribute(Qt::WA_X11NetWmWindowTypeDock);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        panel_->setGeometry(screen.left(), screen.top(), screen.width(), height);
        const QString id = id_text(qlonglong(panel_->winId()));
        // _NET_WM_STRUT_PARTIAL: left, right, top, bottom, then the start and end of each edge.
        const QString strut = QStringLiteral("0, 0, %1, 0, 0, 0, 0, 0, %2, %3, 0, 0")
                                  .arg(height)
                                  .arg(screen.left())
                                  .arg(screen.right());
        QVERIFY(run_tool(QStringLiteral("xprop"),
                         {QStringLiteral("-id"), id, QStringLiteral("-f"),
                          QStringLiteral("_NET_WM_STRUT_PARTIAL"), QStringLiteral("32c"),
                          QStringLiteral("-set"), QStringLiteral("_NET_WM_STRUT_PARTIAL"), strut}));
        panel_->show();
        // Qt's available area follows the work area the window manager publishes.
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::primaryScreen()->availableGeometry().top(),
                                  screen.top() + height, 10'000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs X11 and a window manager; ctest runs it through with_window_manager.sh");
        QApplication::setQuitOnLastWindowClosed(false);
        const int panel = qEnvironmentVariableIntValue("ZELVO_TEST_TOP_PANEL");
        if (panel > 0)
            add_top_panel(panel);
    }

    void cleanupTestCase() { delete panel_; }

    // The whole frame, title bar included, lies on the screen and inside the work area; where
    // 1100x800 does not fit with the frame, the frame fills the work area in that direction and
    // is centred in the other, measured with the frame the window manager drew.
    void frame_lies_in_the_work_area()
    {
        test::TestWindowSetup setup;
        setup.values = test::test_values(dir_.path(), dir_.filePath(QStringLiteral("yt-dlp")),
                                         dir_.filePath(QStringLiteral("ffmpeg")));
        test::TestWindow made = test::make_test_window(desktop_, setup);
        QMainWindow &window = *made.root;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const qlonglong client = qlonglong(window.winId());

        // Settled: the same figures from X three times in a row, 100 ms apart, once the window
        // manager has framed the window.
        std::optional<XFigures> x;
        int same = 0;
        for (int tries = 0; tries < 100 && same < 3; ++tries) {
            QTest::qWait(100);
            const auto now = read_x(client);
            same = now && x && *now == *x && !now->extents.isNull() ? same + 1 : 0;
            x = now;
        }
        QVERIFY2(x, "xwininfo or xprop did not describe the window");
        QVERIFY2(same >= 3, "the window kept moving");
        const QString where = QStringLiteral("xwininfo: frame %1, inner window %2; "
                                             "_NET_FRAME_EXTENTS %3, %4, %5, %6; work area %7")
                                  .arg(describe(x->frame), describe(x->client))
                                  .arg(x->extents.left())
                                  .arg(x->extents.right())
                                  .arg(x->extents.top())
                                  .arg(x->extents.bottom())
                                  .arg(describe(x->work_area));
        qInfo("%s", qPrintable(where));

        // The frame window is the inner window grown by the extents the window manager states.
        QVERIFY2(x->frame == x->client.marginsAdded(x->extents), qPrintable(where));
        QVERIFY2(x->screen.contains(x->frame), qPrintable(where));
        QVERIFY2(x->work_area.contains(x->frame), qPrintable(where));

        const QSize extra(x->extents.left() + x->extents.right(),
                          x->extents.top() + x->extents.bottom());
        const QSize wanted = QSize(1100, 800) + extra;
        const QSize minimum = window.minimumSizeHint() + extra;
        struct Axis {
            const char *name;
            int wanted, minimum, size, start, area_size, area_start;
        };
        const QRect &f = x->frame;
        const QRect &a = x->work_area;
        const Axis axes[] = {
            {"width", wanted.width(), minimum.width(), f.width(), f.left(), a.width(), a.left()},
            {"height", wanted.height(), minimum.height(), f.height(), f.top(), a.height(),
             a.top()}};
        const bool shrunk = wanted.width() > a.width() || wanted.height() > a.height();
        QVERIFY2(shrunk, "the screens of these tests are too small for 1100x800");
        for (const Axis &axis : axes) {
            const QString what = QString::fromLatin1(axis.name) + QStringLiteral(": ") + where;
            QVERIFY2(axis.minimum <= axis.area_size, qPrintable(what));
            if (axis.wanted <= axis.area_size) {
                QVERIFY2(axis.size == axis.wanted, qPrintable(what));
                const int before = axis.start - axis.area_start;
                const int after = axis.area_size - axis.size - before;
                QVERIFY2(qAbs(before - after) <= 1, qPrintable(what));
            } else {
                QVERIFY2(axis.size == axis.area_size && axis.start == axis.area_start,
                         qPrintable(what));
            }
        }
        // Qt sees the frame where X has it.
        QCOMPARE(window.frameGeometry(), x->frame);
    }
};

QTEST_MAIN(TestWindowFrame)
#include "test_window_frame.moc"
