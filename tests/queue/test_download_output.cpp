#include "queue/download_output.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace zelvo;

namespace {

struct Shown {
    QString debug;
    QList<double> bars;
};

void apply(Shown &shown, const QList<Update> &updates)
{
    for (const Update &u : updates) {
        if (u.kind == Update::Kind::DebugText)
            shown.debug += u.text;
        else if (u.kind == Update::Kind::Bar)
            shown.bars.append(u.value);
    }
}

// The output read in pieces that end at the given offsets.
Shown read_in_pieces(const QByteArray &bytes, const QList<qsizetype> &cuts)
{
    DownloadOutput output;
    Shown shown;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        apply(shown, output.feed(bytes.mid(from, cut - from)));
        from = cut;
    }
    apply(shown, output.feed(bytes.mid(from)));
    apply(shown, output.finish());
    return shown;
}

QByteArray recording(const QString &name)
{
    QFile f(QStringLiteral(ZELVO_RECORDINGS_DIR "/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing recording %s", qPrintable(name));
    return f.readAll();
}

// The last percentage the tool printed, read straight from the bytes: every CR or LF ends a
// piece of text, and a piece's leftmost "[download] N%" counts.
std::optional<double> last_printed_percentage(const QByteArray &bytes)
{
    static const QRegularExpression progress(QStringLiteral("\\[download\\]\\s+([0-9.]+)%"));
    std::optional<double> last;
    for (const QString &piece :
         QString::fromUtf8(bytes).split(QRegularExpression(QStringLiteral("[\\r\\n]")))) {
        const QRegularExpressionMatch m = progress.match(piece);
        if (m.hasMatch())
            last = m.captured(1).toDouble();
    }
    return last;
}

} // namespace

class TestDownloadOutput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // yt-dlp pads its redraws to one width and starts each with a CR, so the newest one is
    // unfinished until the next begins. Each must reach the bar as it arrives.
    void equal_width_redraws_each_reach_the_bar()
    {
        DownloadOutput output;
        Shown shown;
        const QList<QByteArray> reads = {"[download] Destination: a.mp4\n",
                                         "\r[download]  12.5% of 1.00MiB at 1.00MiB/s ETA 00:01",
                                         "\r[download]  42.5% of 1.00MiB at 1.00MiB/s ETA 00:01",
                                         "\r[download]  72.5% of 1.00MiB at 1.00MiB/s ETA 00:01"};
        QList<double> after_each_read;
        for (const QByteArray &read : reads) {
            apply(shown, output.feed(read));
            after_each_read.append(shown.bars.isEmpty() ? -1 : shown.bars.last());
        }
        QCOMPARE(after_each_read, (QList<double>{-1, 12.5, 42.5, 72.5}));
        // The debug log has the complete lines only, each once.
        QCOMPARE(shown.debug,
                 QStringLiteral("[download] Destination: a.mp4\n\n"
                                "[download]  12.5% of 1.00MiB at 1.00MiB/s ETA 00:01\n"
                                "[download]  42.5% of 1.00MiB at 1.00MiB/s ETA 00:01\n"));
    }

    // A tool that ends (or is stopped) in the middle of a line: the line gets its end, so that
    // the result block that follows starts a line of its own.
    void last_line_without_an_end_gets_one()
    {
        DownloadOutput output;
        Shown shown;
        apply(shown, output.feed("[download]  12.5% of 1.00MiB at 1.00MiB/s ETA 00:29"));
        apply(shown, output.finish());
        QCOMPARE(shown.debug,
                 QStringLiteral("[download]  12.5% of 1.00MiB at 1.00MiB/s ETA 00:29\n"));
        QCOMPARE(output.finish(), QList<Update>{});
    }

    void reads_that_fall_anywhere_data()
    {
        QTest::addColumn<QString>("name");
        // A DASH download of each generation: two streams' redraws, a merge, a recode.
        for (const char *generation : {"2023.03.04", "2026.08.19", "2026.08.19-zipapp"}) {
            const QString file =
                QStringLiteral("%1/download-dash-480p-mp4.merged").arg(QLatin1String(generation));
            QTest::newRow(qPrintable(file)) << file;
        }
    }

    // Real output cut at every possible point, and read in pieces of every size up to 8 bytes:
    // the log is the same whole text each time, and the bar ends on the last percentage the
    // tool printed.
    void reads_that_fall_anywhere()
    {
        QFETCH(QString, name);
        const QByteArray bytes = recording(name);
        const std::optional<double> last = last_printed_percentage(bytes);
        QVERIFY(last);
        const Shown whole = read_in_pieces(bytes, {});
        QVERIFY(!whole.bars.isEmpty());
        QCOMPARE(whole.bars.last(), *last);

        for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
            const Shown shown = read_in_pieces(bytes, {cut});
            if (shown.debug != whole.debug || shown.bars.isEmpty() || shown.bars.last() != *last)
                QFAIL(qPrintable(QStringLiteral("cut at %1").arg(cut)));
        }
        for (qsizetype size = 1; size <= 8; ++size) {
            QList<qsizetype> cuts;
            for (qsizetype at = size; at < bytes.size(); at += size)
                cuts.append(at);
            const Shown shown = read_in_pieces(bytes, cuts);
            if (shown.debug != whole.debug || shown.bars.isEmpty() || shown.bars.last() != *last)
                QFAIL(qPrintable(QStringLiteral("pieces of %1 bytes").arg(size)));
        }
    }
};

QTEST_GUILESS_MAIN(TestDownloadOutput)
#include "test_download_output.moc"
