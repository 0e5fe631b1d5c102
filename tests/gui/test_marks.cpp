// The marks of the logs and the queue table come from the program's own font. Registered twice
// with ctest: once with a font configuration that holds only the DejaVu fonts (a desktop with
// the base fonts, which lack U+23F9, U+274C and U+23F8), once with the machine's fonts.
#include "gui/marks_font.h"
#include "gui/my_app.h"
#include "gui/task_marks.h"
#include "gui/widgets.h"
#include "support/recording_desktop.h"
#include "support/test_window.h"

#include <QApplication>
#include <QFontInfo>
#include <QGlyphRun>
#include <QMainWindow>
#include <QPainterPath>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>

#include <memory>

using namespace zelvo;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(zelvo::TaskState)

namespace {

const QList<TaskState> ALL_STATES = {
    TaskState::Waiting,        TaskState::ProbeFailed, TaskState::Downloading, TaskState::Paused,
    TaskState::PostProcessing, TaskState::Done,        TaskState::Failed,      TaskState::Stopped};

// The share of pixels with any coverage, and the colour of the most opaque one.
struct Coverage {
    double share = 0;
    QColor strongest;
};

Coverage coverage(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    qsizetype covered = 0;
    QColor strongest(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 0)
                ++covered;
            if (c.alpha() > strongest.alpha())
                strongest = c;
        }
    }
    return {double(covered) / (image.width() * image.height()), strongest};
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

} // namespace

class TestMarks : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    zelvo::test::RecordingDesktop desktop_;
    std::unique_ptr<QMainWindow> window_;
    MyApp *app_ = nullptr;

    LogView *log(const QString &which) const
    {
        return which == QLatin1String("status") ? app_->ytdlp_status_log : app_->ytdlp_debug_log;
    }

private Q_SLOTS:
    // The real window, whose logs are what the test looks at.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        zelvo::test::TestWindowSetup setup;
        setup.values =
            zelvo::test::test_values(dir_.path(), dir_.filePath(QStringLiteral("yt-dlp")),
                                     dir_.filePath(QStringLiteral("ffmpeg")));
        zelvo::test::TestWindow window = zelvo::test::make_test_window(desktop_, setup);
        window_ = std::move(window.root);
        app_ = window.app;
    }

    void cleanupTestCase() { window_.reset(); }

    // Each mark the logs show, laid out in each log's font as the log lays out its text: the mark
    // gets a real glyph (not the empty box, glyph 0) from the log's own font or the bundled one,
    // never from another installed font, and the words around it keep the log's own font.
    void logs_draw_every_mark_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("mark");
        const QList<QPair<const char *, QString>> marks = {
            {"check U+2714", QStringLiteral("\u2714")},
            {"stop U+23F9", QStringLiteral("\u23F9")},
            {"cross U+274C", QStringLiteral("\u274C")},
            {"pause U+23F8", QStringLiteral("\u23F8")},
            {"play U+25B6", QStringLiteral("\u25B6")},
            {"warning U+26A0", QStringLiteral("\u26A0")},
        };
        for (const char *which : {"status", "debug"})
            for (const auto &[name, mark] : marks)
                QTest::addRow("%s log, %s", which, name) << QString::fromLatin1(which) << mark;
    }

    void logs_draw_every_mark()
    {
        QFETCH(QString, which);
        QFETCH(QString, mark);
        const QFont font = log(which)->font();
        const QString own = QFontInfo(font).family();
        QVERIFY2(own != MARKS_FONT_FAMILY, "the bundled font must not become the text's font");

        const QString words = QStringLiteral(" Download failed with exit code 1.");
        QTextLayout layout(mark + words, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();

        const QList<QGlyphRun> mark_runs = layout.glyphRuns(0, int(mark.size()));
        QVERIFY(!mark_runs.isEmpty());
        for (const QGlyphRun &run : mark_runs) {
            const QString family = run.rawFont().familyName();
            QVERIFY2(family == own || family == MARKS_FONT_FAMILY, qPrintable(family));
            QVERIFY(!run.glyphIndexes().isEmpty());
            for (const quint32 glyph : run.glyphIndexes()) {
                QVERIFY2(glyph != 0, qPrintable(family + QStringLiteral(" has no glyph")));
                QVERIFY(!run.rawFont().pathForGlyph(glyph).boundingRect().isEmpty());
            }
        }
        for (const QGlyphRun &run : layout.glyphRuns(int(mark.size()), int(words.size())))
            QCOMPARE(run.rawFont().familyName(), own);
        // Fontconfig falls back to application fonts by itself; the font database of another
        // platform need not, so the log's font names it.
        QVERIFY2(font.families().contains(MARKS_FONT_FAMILY),
                 qPrintable(font.families().join(QLatin1Char(','))));
    }

    // Each state's icon is its mark in its colour, at the size and pixel ratio asked for.
    void state_icons_data()
    {
        QTest::addColumn<TaskState>("state");
        QTest::addColumn<qreal>("ratio");
        for (const TaskState state : ALL_STATES) {
            for (const qreal ratio : {1.0, 2.0}) {
                QTest::addRow("%s at %gx", qPrintable(task_state_label(state)), ratio)
                    << state << ratio;
            }
        }
    }

    void state_icons()
    {
        QFETCH(TaskState, state);
        QFETCH(qreal, ratio);
        const QIcon icon = task_state_icon(state);
        QVERIFY(!icon.isNull());
        const QPixmap pixmap = icon.pixmap(QSize(24, 24), ratio);
        QCOMPARE(pixmap.size(), QSize(24, 24) * ratio);
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        const Coverage drawn = coverage(pixmap);
        // A mark, neither nothing nor a filled square.
        QVERIFY2(drawn.share > 0.05 && drawn.share < 0.9, qPrintable(QString::number(drawn.share)));
        QVERIFY2(near(drawn.strongest, task_state_colour(state)),
                 qPrintable(drawn.strongest.name()));

        const Coverage selected = coverage(icon.pixmap(QSize(24, 24), ratio, QIcon::Selected));
        QVERIFY2(near(selected.strongest, QApplication::palette().color(QPalette::HighlightedText)),
                 qPrintable(selected.strongest.name()));
    }

    // The table tells the states apart: by mark, by picture and by words.
    void states_differ()
    {
        QStringList marks, labels;
        QList<QImage> images;
        for (const TaskState state : ALL_STATES) {
            marks.append(task_state_mark(state));
            labels.append(task_state_label(state));
            images.append(task_state_icon(state).pixmap(QSize(32, 32), 1.0).toImage());
        }
        for (qsizetype a = 0; a < ALL_STATES.size(); ++a) {
            QVERIFY(!labels[a].isEmpty());
            for (qsizetype b = a + 1; b < ALL_STATES.size(); ++b) {
                QVERIFY2(marks[a] != marks[b],
                         qPrintable(labels[a] + QLatin1Char('/') + labels[b]));
                QVERIFY2(labels[a] != labels[b], qPrintable(labels[a]));
                QVERIFY2(images[a] != images[b],
                         qPrintable(labels[a] + QLatin1Char('/') + labels[b]));
            }
        }
    }
};

QTEST_MAIN(TestMarks)
#include "test_marks.moc"
