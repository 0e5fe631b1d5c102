#include "process/line_splitter.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>

using zelvo::LineSplitter;

namespace {

struct Split {
    QList<QByteArray> lines;
    std::optional<QByteArray> last;
};

Split split(const QList<QByteArray> &chunks)
{
    LineSplitter splitter;
    Split result;
    for (const QByteArray &chunk : chunks)
        result.lines += splitter.feed(chunk);
    result.last = splitter.finish();
    return result;
}

QList<QByteArray> in_chunks(const QByteArray &data, qsizetype size)
{
    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < data.size(); i += size)
        chunks.append(data.mid(i, size));
    return chunks;
}

// The same split as split(), fed in chunks of size bytes that point into data without a copy.
Split split_in_chunks(const QByteArray &data, qsizetype size)
{
    LineSplitter splitter;
    Split result;
    for (qsizetype i = 0; i < data.size(); i += size)
        result.lines += splitter.feed(
            QByteArray::fromRawData(data.constData() + i, std::min(size, data.size() - i)));
    result.last = splitter.finish();
    return result;
}

// What the splitter must make of a whole stream, worked out another way: the stream cut at its
// line ends first, then each line longer than the longest kept cut into pieces of that length,
// each piece moved back to the start of a UTF-8 sequence.
Split expected_split(const QByteArray &data)
{
    constexpr qsizetype max = LineSplitter::MAX_LINE_BYTES;
    Split result;
    const auto add = [&result](QByteArray line, bool ended) {
        while (line.size() > max) {
            qsizetype cut = max;
            while (cut > max - 3 && (uchar(line.at(cut)) & 0xC0) == 0x80)
                --cut;
            result.lines.append(line.left(cut) + '\n');
            line = line.mid(cut);
        }
        if (ended)
            result.lines.append(line + '\n');
        else if (!line.isEmpty())
            result.last = line;
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data[i] != '\n' && data[i] != '\r')
            continue;
        add(data.mid(start, i - start), true);
        if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    add(data.mid(start), false);
    return result;
}

// Where two splits first part, or an empty text when they are the same.
QString first_difference(const Split &got, const Split &expected)
{
    const qsizetype common = std::min(got.lines.size(), expected.lines.size());
    for (qsizetype i = 0; i < common; ++i)
        if (got.lines[i] != expected.lines[i])
            return QStringLiteral("line %1: %2 bytes, expected %3 bytes starting %4")
                .arg(i)
                .arg(got.lines[i].size())
                .arg(expected.lines[i].size())
                .arg(QString::fromLatin1(expected.lines[i].left(20).toHex()));
    if (got.lines.size() != expected.lines.size())
        return QStringLiteral("%1 lines, expected %2")
            .arg(got.lines.size())
            .arg(expected.lines.size());
    if (got.last != expected.last)
        return QStringLiteral("the last line without an end differs");
    return {};
}

} // namespace

class TestLineSplitter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splits_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QByteArray>("last"); // empty: the stream ended with a line end

        using L = QList<QByteArray>;
        QTest::newRow("lf") << L{"a\nb\n"} << L{"a\n", "b\n"} << QByteArray();
        QTest::newRow("cr lf is one end") << L{"a\r\nb\r\n"} << L{"a\n", "b\n"} << QByteArray();
        QTest::newRow("lone cr") << L{"1%\r2%\r3%\n"} << L{"1%\n", "2%\n", "3%\n"} << QByteArray();
        QTest::newRow("lf cr gives an empty line")
            << L{"dest\n\r[download] 1%\r"} << L{"dest\n", "\n", "[download] 1%\n"} << QByteArray();
        QTest::newRow("cr cr") << L{"a\r\rb\n"} << L{"a\n", "\n", "b\n"} << QByteArray();
        QTest::newRow("lf lf") << L{"\n\n"} << L{"\n", "\n"} << QByteArray();
        QTest::newRow("last line without an end") << L{"a\nbye"} << L{"a\n"} << QByteArray("bye");
        QTest::newRow("cr at chunk end, lf at next start")
            << L{"a\r", "\nb\n"} << L{"a\n", "b\n"} << QByteArray();
        QTest::newRow("cr at chunk end, lf after an empty chunk")
            << L{"a\r", "", "\nb"} << L{"a\n"} << QByteArray("b");
        QTest::newRow("cr at chunk end, text next")
            << L{"a\r", "b\r", "c"} << L{"a\n", "b\n"} << QByteArray("c");
        QTest::newRow("cr at chunk end, cr next")
            << L{"a\r", "\r\n"} << L{"a\n", "\n"} << QByteArray();
        QTest::newRow("line over many chunks")
            << L{"[down", "load] ", "42.5%", "\r\n"} << L{"[download] 42.5%\n"} << QByteArray();
        QTest::newRow("nothing") << L{} << L{} << QByteArray();
        QTest::newRow("bytes kept as they are")
            << L{QByteArray("\xff\x00z\n", 4)} << L{QByteArray("\xff\x00z\n", 4)} << QByteArray();

        // Output without line ends is cut into lines of the longest length kept, never inside
        // a UTF-8 sequence, wherever the chunks end.
        constexpr qsizetype max = LineSplitter::MAX_LINE_BYTES;
        const QByteArray endless(4 * max + 1000, 'x');
        QTest::newRow("no line end at all")
            << in_chunks(endless, 7000)
            << L{QByteArray(max, 'x') + '\n', QByteArray(max, 'x') + '\n',
                 QByteArray(max, 'x') + '\n', QByteArray(max, 'x') + '\n'}
            << QByteArray(1000, 'x');
        const QByteArray e_acute = QByteArray("\xc3\xa9");
        QTest::newRow("cut before a two-byte character")
            << L{QByteArray(max - 1, 'x') + e_acute + "yz"} << L{QByteArray(max - 1, 'x') + '\n'}
            << e_acute + "yz";
        const QByteArray euro("\xe2\x82\xac"); // three bytes; 65,536 = 3 * 21,845 + 1
        QTest::newRow("cut before a three-byte character, then a lone CR")
            << L{euro.repeated(22000) + "\r"}
            << L{euro.repeated(21845) + '\n', euro.repeated(155) + '\n'} << QByteArray();
        QTest::newRow("a line that ends just in time is whole")
            << L{QByteArray(max, 'x'), "\n"} << L{QByteArray(max, 'x') + '\n'} << QByteArray();
        QTest::newRow("a line one byte too long, in one chunk")
            << L{QByteArray(max + 1, 'x') + "\r\n"} << L{QByteArray(max, 'x') + '\n', "x\n"}
            << QByteArray();
        QTest::newRow("a line one byte too long, its end in the next chunk")
            << L{QByteArray(max + 1, 'x'), "\r"} << L{QByteArray(max, 'x') + '\n', "x\n"}
            << QByteArray();
    }

    void splits()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QByteArray, last);
        const Split got = split(chunks);
        QCOMPARE(got.lines, lines);
        QCOMPARE(got.last.value_or(QByteArray()), last);
        QCOMPARE(got.last.has_value(), !last.isEmpty());
    }

    // One stream fed in chunks of every size from 1 byte to 70,000: the lines are the same each
    // time. It holds a line over the longest kept whose cut falls inside a UTF-8 sequence, a
    // line of exactly that length, and every kind of line end; with every size, each line end
    // and the cut also fall at a chunk's end somewhere.
    void every_chunk_size_gives_the_same_lines()
    {
        constexpr qsizetype max = LineSplitter::MAX_LINE_BYTES;
        const QByteArray grin("\xf0\x9f\x98\x80"); // U+1F600, four bytes
        QByteArray stream;
        stream += "[download] Destination: clip.mp4\n";
        stream += "[download]   1.0% of 1.00MiB\r[download]   2.0% of 1.00MiB\r\n\r\n\n\r\r";
        stream += QByteArray(max - 2, 'x') + grin + QByteArray(100, 'y') + "\r\n"; // cut 2 back
        stream += "caf\xc3\xa9\r";
        stream += QByteArray(max, 'z') + "\n"; // just fits
        stream += "\r\n[Merger] Merging formats\r";
        stream += "no end";

        const Split expected = expected_split(stream);
        QCOMPARE(expected.lines.size(), 13);
        QCOMPARE(expected.lines.at(7), QByteArray(max - 2, 'x') + '\n');
        QCOMPARE(expected.lines.at(8), grin + QByteArray(100, 'y') + '\n');
        QCOMPARE(expected.lines.at(10), QByteArray(max, 'z') + '\n');
        QCOMPARE(expected.last, QByteArray("no end"));

        const Split whole = split({stream});
        QVERIFY2(first_difference(whole, expected).isEmpty(),
                 qPrintable(first_difference(whole, expected)));
        for (qsizetype size = 1; size <= 70000; ++size) {
            const Split got = split_in_chunks(stream, size);
            const QString difference = first_difference(got, whole);
            if (!difference.isEmpty())
                QFAIL(
                    qPrintable(QStringLiteral("chunks of %1 bytes: %2").arg(size).arg(difference)));
        }
    }

    // Real yt-dlp output, fed in chunks of every awkward size: the lines never depend on where
    // the pipe happened to cut the stream.
    void recorded_output_data()
    {
        QTest::addColumn<QString>("file");
        const QDir root(QStringLiteral(ZELVO_RECORDINGS_DIR));
        const QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(!versions.isEmpty());
        for (const QString &version : versions) {
            const QDir dir(root.filePath(version));
            for (const QString &name :
                 dir.entryList({QStringLiteral("download-*.merged")}, QDir::Files))
                QTest::newRow(qPrintable(version + QLatin1Char('/') + name)) << dir.filePath(name);
        }
    }

    void recorded_output()
    {
        QFETCH(QString, file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        QVERIFY(data.contains('\n'));

        QByteArray expected = data;
        expected.replace("\r\n", "\n").replace('\r', '\n');

        for (qsizetype size :
             {qsizetype(1), qsizetype(2), qsizetype(7), qsizetype(4096), data.size()}) {
            const Split got = split(in_chunks(data, size));
            QByteArray joined = got.lines.join();
            joined += got.last.value_or(QByteArray());
            QCOMPARE(joined, expected);
            for (const QByteArray &line : got.lines) {
                QVERIFY(line.endsWith('\n'));
                QCOMPARE(line.count('\n'), 1);
                QVERIFY(!line.contains('\r'));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLineSplitter)
#include "test_line_splitter.moc"
