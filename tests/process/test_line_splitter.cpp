#include "process/line_splitter.h"

#include <QDir>
#include <QFile>
#include <QTest>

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
        // a UTF-8 sequence.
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
        QTest::newRow("a line that ends just in time is whole")
            << L{QByteArray(max, 'x'), "\n"} << L{QByteArray(max, 'x') + '\n'} << QByteArray();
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
