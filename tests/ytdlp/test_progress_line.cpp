/*
 * Checks progress_percentage, which picks the bar value out of one line of yt-dlp output. It is
 * tested on single lines first, then on whole recorded runs. In lines_data, a "[download]" marker
 * must be followed by at least one blank or tab, then a number and a percent sign. lines checks
 * whether a value was found and, when one was, its exact number. recorded_downloads reads a
 * recorded output file and cuts it into lines with LineSplitter. It keeps every value the parser
 * returns and compares the whole sequence, so a missed or extra line changes the list.
 */
#include "process/line_splitter.h"
#include "ytdlp/progress_line.h"

#include <QFile>
#include <QTest>

using zelvo::progress_percentage;

class TestProgressLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("is_progress");
        QTest::addColumn<double>("percentage");

        // The value defaults to 0 for rows with no progress, since lines reads it only when
        // is_progress holds.
        auto row = [](const char *name, const char *line, bool is_progress, double value = 0) {
            QTest::newRow(name) << QString::fromUtf8(line) << is_progress << value;
        };
        row("blanks and a fraction", "[download]   42.5% of 10.00MiB\n", true, 42.5);
        row("whole number", "[download] 100%\n", true, 100);
        row("destination", "[download] Destination: /tmp/a.mp4\n", false);
        row("no blank", "[download]42%\n", false);
        // A point must have digits after it; the marker is then rejected, not read as 7.
        row("point without digits", "[download] 7.%\n", false);
        row("tab counts as blank", "[download]\t5%", true, 5);
        // The marker need not start the line: escape codes and text before it, and text after it,
        // do not stop the match, giving 3.25.
        row("anywhere in the line", "\x1b[0;32mx [download]  3.25% y", true, 3.25);
        row("leftmost of two", "[download] 10% [download] 20%", true, 10);
        // When the first marker fails, the search goes on to the next one, so the value is 8
        // rather than no value.
        row("first place fails, second counts", "[download] 7.% [download] 8%", true, 8);
        row("other bracket word", "[Merger]  50%", false);
        row("wrong case", "[Download] 50%", false);
        // Values are not clamped to 100; 250 comes back as read.
        row("number beyond 100 unchanged", "[download] 250.0%", true, 250);
        row("empty", "", false);
        // What the 2026.08.19 build prints: fragments of a DASH stream, the closing line, and its
        // age warning (standard error) with the continuation lines indented.
        row("fragment redraw",
            "[download]  33.3% of ~   2.43KiB at      0.00B/s ETA Unknown (frag 0/3)", true, 33.3);
        row("closing line",
            "[download] 100% of   73.38KiB in 00:00:00 at 1.58MiB/s                 ", true, 100);
        row("age warning", "WARNING: Your yt-dlp version (2026.08.19) is older than 90 days!\n",
            false);
        row("age warning continued",
            "         Run \"yt-dlp --update\" or \"yt-dlp -U\" to update.\n", false);
    }

    void lines()
    {
        QFETCH(QString, line);
        QFETCH(bool, is_progress);
        QFETCH(double, percentage);
        const std::optional<double> got = progress_percentage(line);
        // Presence is compared first, so a row expecting no progress fails here rather than
        // dereferencing an empty optional below.
        QCOMPARE(got.has_value(), is_progress);
        if (is_progress)
            QCOMPARE(*got, percentage);
    }

    // The bar values a real download gives, line by line as the runner splits it.
    void recorded_downloads_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<double>>("values");
        // Repeated values are kept: the list ends with two 100 entries, each from its own line, so
        // a parser that dropped repeats would fail.
        const QList<double> mp4 = {0.5, 1.6, 3.8, 8.2, 16.9, 34.3, 69.1, 100.0, 100};
        const QString dir = QStringLiteral(ZELVO_RECORDINGS_DIR);
        QTest::newRow("2023 mp4") << dir + QStringLiteral("/2023.03.04/download-mp4-mkv.merged")
                                  << mp4;
        QTest::newRow("2026 mp4") << dir + QStringLiteral("/2026.08.19/download-mp4-mkv.merged")
                                  << mp4;
        // A download that fails with a 404 yields no progress line at all, so the expected list is
        // empty.
        QTest::newRow("2023 404") << dir + QStringLiteral("/2023.03.04/download-404.merged")
                                  << QList<double>{};
        // The single-file build: the age warning comes first and adds no value.
        const QString zipapp = dir + QStringLiteral("/2026.08.19-zipapp");
        QTest::newRow("2026 single file mp4")
            << zipapp + QStringLiteral("/download-mp4-mkv.merged")
            << QList<double>{0.4, 1.3, 3.0, 6.4, 13.2, 26.8, 53.9, 100.0, 100};
        QTest::newRow("2026 single file 404")
            << zipapp + QStringLiteral("/download-404.merged") << QList<double>{};
        // Two files are fetched one after the other, so the values fall back and climb again;
        // within one file the fragment redraws do not rise steadily either.
        QTest::newRow("2026 single file dash, two files")
            << zipapp + QStringLiteral("/download-dash-480p-mp4.merged")
            << QList<double>{33.3, 16.7, 3.6,  7.4,  14.3, 26.1, 43.9, 34.5, 33.7, 46.8, 48.8,
                             52.8, 60.1, 72.8, 70.3, 64.7, 100,  33.3, 16.7, 6.7,  13.7, 25.4,
                             43.2, 35.7, 34.1, 54.1, 58.3, 66.0, 79.1, 69.3, 67.2, 100};
        QTest::newRow("2026 dash, two files")
            << dir + QStringLiteral("/2026.08.19/download-dash-480p-mp4.merged")
            << QList<double>{50.0, 25.0, 1.0,  2.0,  4.1,  8.1,  15.6, 29.0, 50.7, 59.8, 50.1,
                             100,  25.0, 12.5, 4.7,  9.6,  18.1, 30.9, 27.6, 25.5, 40.5, 43.5,
                             48.9, 58.3, 52.9, 50.4, 69.0, 71.4, 76.0, 84.2, 78.1, 75.3, 100};
    }

    void recorded_downloads()
    {
        QFETCH(QString, file);
        QFETCH(QList<double>, values);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        zelvo::LineSplitter splitter;
        QList<double> got;
        // feed returns only lines whose end it has seen; finish hands back any unterminated tail,
        // so a last line without a line feed is still parsed.
        QList<QByteArray> lines = splitter.feed(f.readAll());
        if (auto last = splitter.finish())
            lines.append(*last);
        // Each line is decoded with the local 8-bit codec before it is parsed, and only lines that
        // yield a value add to the list.
        for (const QByteArray &line : lines)
            if (auto value = progress_percentage(QString::fromLocal8Bit(line)))
                got.append(*value);
        QCOMPARE(got, values);
    }
};

QTEST_GUILESS_MAIN(TestProgressLine)
#include "test_progress_line.moc"
