// The main window on one screen, given by the environment: the offscreen platform reads the
// screen from a configuration file (QT_QPA_PLATFORM=offscreen:configfile=...), Qt's own scaling
// from QT_SCALE_FACTOR, and ZELVO_TEST_SCREEN says what the test expects to be on:
// "{width}x{height}*{device pixel ratio}", the size in device-independent pixels. ctest runs this
// program once per screen (tests/gui/CMakeLists.txt).

#include "gui/my_app.h"
#include "gui/widgets.h"
#include "support/recording_desktop.h"
#include "support/test_window.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString name_of(const QWidget *w)
{
    if (const auto *button = qobject_cast<const QPushButton *>(w))
        return button->text() + QStringLiteral(" button");
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return QStringLiteral("label \"%1\"").arg(label->text());
    return QString::fromLatin1(w->metaObject()->className());
}

} // namespace

class TestWindowOnScreen : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    test::RecordingDesktop desktop_;
    QMainWindow *window_ = nullptr;
    MyApp *app_ = nullptr;

    // Every control of the form and the labels that name them.
    QList<QWidget *> controls() const
    {
        QList<QWidget *> list = {app_->menu,
                                 app_->url_entry,
                                 app_->cookies_entry,
                                 app_->cookies_browse_btn,
                                 app_->dest_entry,
                                 app_->dest_browse_btn,
                                 app_->format_combo,
                                 app_->ytdlp_res_combo,
                                 app_->queue_tree,
                                 app_->queue_scroll,
                                 app_->add_btn,
                                 app_->remove_btn,
                                 app_->start_btn,
                                 app_->pause_btn,
                                 app_->resume_btn,
                                 app_->stop_btn,
                                 app_->ytdlp_progress,
                                 app_->queue_progress,
                                 app_->queue_status_label,
                                 app_->reading_label,
                                 app_->ytdlp_status_log,
                                 app_->ytdlp_debug_log};
        for (QLabel *label : app_->ytdlp_frame->findChildren<QLabel *>())
            if (!list.contains(label))
                list << label;
        return list;
    }

    // No part of the widget lies outside any of its parents up to the window, so none is cut.
    static bool wholly_inside_its_parents(const QWidget *w)
    {
        for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
            if (!p->rect().contains(QRect(w->mapTo(p, QPoint(0, 0)), w->size())))
                return false;
            if (p->isWindow())
                break;
        }
        return true;
    }

    QRect global_rect(const QWidget *w) const { return {w->mapToGlobal(QPoint(0, 0)), w->size()}; }

    // Whether the window, frame included, can lie on the screen at its minimum size.
    bool screen_holds_minimum() const
    {
        const QRect available = window_->screen()->availableGeometry();
        const QRect frame = window_->frameGeometry();
        const QSize frame_extra = frame.size() - window_->size();
        const QSize minimum = window_->minimumSizeHint() + frame_extra;
        return minimum.width() <= available.width() && minimum.height() <= available.height();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QApplication::setQuitOnLastWindowClosed(false);
        // The test must run on the screen its ctest entry describes, not on a default one.
        static const QRegularExpression form(QStringLiteral("^(\\d+)x(\\d+)\\*([\\d.]+)$"));
        const auto match = form.match(qEnvironmentVariable("ZELVO_TEST_SCREEN"));
        QVERIFY2(match.hasMatch(), "ZELVO_TEST_SCREEN must look like 1366x768*1");
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QCOMPARE(screen->geometry().size(),
                 QSize(match.captured(1).toInt(), match.captured(2).toInt()));
        QCOMPARE(screen->devicePixelRatio(), match.captured(3).toDouble());
    }

    void init()
    {
        test::TestWindowSetup setup;
        setup.values = test::test_values(dir_.path(), dir_.filePath(QStringLiteral("yt-dlp")),
                                         dir_.filePath(QStringLiteral("ffmpeg")));
        test::TestWindow window = test::make_test_window(desktop_, setup);
        window_ = window.root.release();
        app_ = window.app;
        // The longest the line beside the queue's label gets: it must fit as well.
        app_->reading_label->setText(
            QStringLiteral("Reading the video's details\u2026 (99 waiting)"));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }

    void cleanup()
    {
        delete window_;
        window_ = nullptr;
        app_ = nullptr;
    }

    // In each direction: 1100x800 where that fits with the frame; otherwise the frame fills
    // the area; on a screen too small even for the minimum, the minimum with the frame's top
    // left on the area, so that the title bar can be reached. A window smaller than the area
    // is centred on it in the direction it was made to fit.
    void opens_on_the_screen()
    {
        const QRect available = window_->screen()->availableGeometry();
        const QRect frame = window_->frameGeometry();
        const QString where =
            QStringLiteral("frame %1 on the area %2").arg(describe(frame), describe(available));
        const QSize frame_extra = frame.size() - window_->size();
        QVERIFY2(!frame_extra.isEmpty(), "the platform reports no frame");
        const QSize wanted = QSize(1100, 800) + frame_extra;
        const QSize minimum = window_->minimumSizeHint() + frame_extra;

        struct Axis {
            const char *name;
            int wanted, minimum, size, start, area_size, area_start;
        };
        const Axis axes[] = {{"width", wanted.width(), minimum.width(), frame.width(), frame.left(),
                              available.width(), available.left()},
                             {"height", wanted.height(), minimum.height(), frame.height(),
                              frame.top(), available.height(), available.top()}};
        const bool shrunk =
            wanted.width() > available.width() || wanted.height() > available.height();
        for (const Axis &a : axes) {
            const QString what = QString::fromLatin1(a.name) + QStringLiteral(": ") + where;
            if (a.wanted <= a.area_size)
                QVERIFY2(a.size == a.wanted, qPrintable(what));
            else if (a.minimum <= a.area_size)
                QVERIFY2(a.size == a.area_size, qPrintable(what));
            else
                QVERIFY2(a.size == a.minimum && a.start == a.area_start, qPrintable(what));
            if (shrunk && a.size <= a.area_size) {
                const int before = a.start - a.area_start;
                const int after = a.area_size - a.size - before;
                QVERIFY2(before >= 0 && after >= 0 && qAbs(before - after) <= 1, qPrintable(what));
            }
        }
        if (!shrunk)
            QVERIFY2(available.contains(frame), qPrintable(where));
    }

    // Every control and label lies wholly inside the window, none covers another, each has at least
    // its minimum size, and where the screen holds the window each lies on the screen.
    void every_control_is_on_the_screen()
    {
        const QRect available = window_->screen()->availableGeometry();
        const bool on_screen = screen_holds_minimum();
        const QList<QWidget *> list = controls();
        QCOMPARE(list.size(), 22 + 10); // the controls above and ten labels
        for (QWidget *w : list) {
            const QString name = name_of(w);
            QVERIFY2(w->isVisible(), qPrintable(name));
            QVERIFY2(wholly_inside_its_parents(w),
                     qPrintable(name + QStringLiteral(" is cut off by the window")));
            const QSize least = w->minimumSizeHint();
            QVERIFY2(w->width() >= least.width() && w->height() >= least.height(),
                     qPrintable(QStringLiteral("%1 is %2x%3, less than its minimum %4x%5")
                                    .arg(name)
                                    .arg(w->width())
                                    .arg(w->height())
                                    .arg(least.width())
                                    .arg(least.height())));
            if (on_screen)
                QVERIFY2(available.contains(global_rect(w)),
                         qPrintable(QStringLiteral("%1 at %2 is off the area %3")
                                        .arg(name, describe(global_rect(w)), describe(available))));
            for (QWidget *other : list)
                if (other != w && !w->isAncestorOf(other) && !other->isAncestorOf(w))
                    QVERIFY2(!global_rect(w).intersects(global_rect(other)),
                             qPrintable(name + QStringLiteral(" overlaps ") + name_of(other)));
        }
    }

    // However small the window, the table shows its headings and two rows, each log two lines;
    // what does not fit scrolls.
    void table_and_logs_keep_some_rows()
    {
        QueueTable *table = app_->queue_tree;
        QVERIFY2(table->viewport()->height() >= QueueTable::MIN_ROWS * table->row_height(),
                 qPrintable(QString::number(table->viewport()->height())));
        for (LogView *log : {app_->ytdlp_status_log, app_->ytdlp_debug_log}) {
            const int lines = log->viewport()->height() / log->fontMetrics().lineSpacing();
            QVERIFY2(lines >= LogView::MIN_LINES, qPrintable(QString::number(lines)));
            log->setPlainText(QStringLiteral("line\n").repeated(40));
            QTRY_VERIFY(log->verticalScrollBar()->maximum() > 0);
        }
    }
};

QTEST_MAIN(TestWindowOnScreen)
#include "test_window_on_screen.moc"
