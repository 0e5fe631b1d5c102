/*
 * Tests how probe output is turned into an optional SourceInfo. to_int_or_none parses one numeric
 * field, and parse_probe_output takes a process exit code and raw stdout bytes. Recorded runs
 * stored per version directory are then replayed through the same parser and build_source_summary.
 * Each test slot has a matching _data slot whose rows QTest runs one at a time, fetching columns
 * by name, and both sides of every comparison go through text() from the support header.
 */
#include "support/source_info_text.h"
#include "ytdlp/probe_answer.h"
#include "ytdlp/summaries.h"

#include <QFile>
#include <QTest>

using namespace zelvo;
using namespace zelvo::test;

// QTest runs the private slots in declaration order, and each X_data slot supplies the rows for
// slot X.
class TestProbeAnswer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void to_int_or_none_data();
    void to_int_or_none();
    void parse_probe_output_data();
    void parse_probe_output();
    void recorded_output_data();
    void recorded_output();
};

// The rows define a strict integer grammar: optional surrounding whitespace, at most one sign
// directly before the digits, ASCII decimal digits only, and the full qint64 range; anything else
// must give an empty OptInt.
void TestProbeAnswer::to_int_or_none_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<OptInt>("expected");

    QTest::newRow("plain") << QStringLiteral("12") << OptInt(12);
    QTest::newRow("surrounding spaces") << QStringLiteral(" 12 ") << OptInt(12);
    QTest::newRow("tabs and line breaks") << QStringLiteral("\t42\r\n") << OptInt(42);
    QTest::newRow("plus sign") << QStringLiteral("+7") << OptInt(7);
    QTest::newRow("minus sign") << QStringLiteral("-3") << OptInt(-3);
    QTest::newRow("zero") << QStringLiteral("0") << OptInt(0);
    QTest::newRow("leading zeros") << QStringLiteral("007") << OptInt(7);
    QTest::newRow("largest 64-bit")
        << QStringLiteral("9223372036854775807") << OptInt(std::numeric_limits<qint64>::max());
    QTest::newRow("smallest 64-bit")
        << QStringLiteral("-9223372036854775808") << OptInt(std::numeric_limits<qint64>::min());
    // One past the qint64 limit in either direction must give an empty OptInt.
    QTest::newRow("one over 64 bits") << QStringLiteral("9223372036854775808") << OptInt();
    QTest::newRow("one under 64 bits") << QStringLiteral("-9223372036854775809") << OptInt();
    QTest::newRow("far beyond 64 bits")
        << QStringLiteral("123456789012345678901234567890") << OptInt();
    QTest::newRow("empty") << QString() << OptInt();
    QTest::newRow("only spaces") << QStringLiteral("   ") << OptInt();
    // NA is matched in any letter case and after trimming, and gives no value just like any other
    // non-number.
    QTest::newRow("NA") << QStringLiteral("NA") << OptInt();
    QTest::newRow("na") << QStringLiteral("na") << OptInt();
    QTest::newRow("nA with spaces") << QStringLiteral(" nA ") << OptInt();
    QTest::newRow("decimal point") << QStringLiteral("1.5") << OptInt();
    QTest::newRow("whole number with decimal point") << QStringLiteral("12.0") << OptInt();
    QTest::newRow("exponent") << QStringLiteral("1e6") << OptInt();
    QTest::newRow("trailing letters") << QStringLiteral("12abc") << OptInt();
    QTest::newRow("hexadecimal") << QStringLiteral("0x10") << OptInt();
    QTest::newRow("digit separator") << QStringLiteral("1_000") << OptInt();
    QTest::newRow("inner space") << QStringLiteral("1 2") << OptInt();
    QTest::newRow("sign alone") << QStringLiteral("-") << OptInt();
    QTest::newRow("two signs") << QStringLiteral("+-1") << OptInt();
    QTest::newRow("space after sign") << QStringLiteral("- 1") << OptInt();
    // Only ASCII digits count, so Arabic-Indic and full-width digits are rejected.
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0661\u0662") << OptInt();
    QTest::newRow("full-width digits") << QString::fromUtf8("\uff11\uff12") << OptInt();
}

void TestProbeAnswer::to_int_or_none()
{
    QFETCH(QString, input);
    QFETCH(OptInt, expected);
    QCOMPARE(text(zelvo::to_int_or_none(input)), text(expected));
}

// An empty expected optional means the whole probe answer is rejected.
void TestProbeAnswer::parse_probe_output_data()
{
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<std::optional<SourceInfo>>("expected");

    // Appends one row with its values in the column order declared above.
    const auto row = [](const char *name, int exit_code, const QByteArray &out,
                        const std::optional<SourceInfo> &expected) {
        QTest::newRow(name) << exit_code << out << expected;
    };
    const std::optional<SourceInfo> none;
    const QString mp4 = QStringLiteral("mp4");

    // Field layout, read off this row: approximate size, exact size, width, height, resolution,
    // extension; the expected SourceInfo keeps one size, so the exact 2000 is dropped when 1000
    // parses.
    row("complete line", 0, "1000|2000|640|360|640x360|webm\n",
        info(1000, 640, 360, QStringLiteral("webm")));
    row("no final line break", 0, "1000|2000|640|360|640x360|webm",
        info(1000, 640, 360, QStringLiteral("webm")));
    // Any nonzero exit code gives no result, even when stdout holds a well-formed line.
    row("exit 1 after a complete line", 1, "1000|2000|640|360|640x360|webm\n", none);
    row("exit 2", 2, "", none);
    row("empty", 0, "", none);
    row("only whitespace", 0, " \n\t\r\n ", none);
    // Only the last non-blank line is parsed, and LF, CR LF and a lone CR all end a line.
    row("two lines: the last counts", 0, "1|1|1|1|1x1|mp4\n2|2|2|2|2x2|webm\n",
        info(2, 2, 2, QStringLiteral("webm")));
    row("CR LF line ends", 0, "1|1|1|1|1x1|mp4\r\n2|2|2|2|2x2|webm\r\n",
        info(2, 2, 2, QStringLiteral("webm")));
    row("lone CR ends a line", 0, "1|1|1|1|1x1|mp4\r2|2|2|2|2x2|webm",
        info(2, 2, 2, QStringLiteral("webm")));
    row("blank lines after the answer", 0, "5|5|5|5|5x5|mp4\n\n  \n", info(5, 5, 5, mp4));
    row("five fields", 0, "1|2|3|4|mp4\n", none);
    row("seven fields", 0, "1|2|3|4|3x4|mp4|x\n", none);
    // An invalid last line is not rescued by an earlier valid one.
    row("good line then a five-field last line", 0, "1|1|1|1|1x1|mp4\n1|2|3|4|mp4\n", none);
    // NA fields become absent values, but the extension is kept literally as the text NA.
    row("six NA fields", 0, "NA|NA|NA|NA|NA|NA\n", info({}, {}, {}, QStringLiteral("NA")));
    row("approximate size NA, exact size taken", 0, "NA|2048|NA|NA|NA|mp4\n",
        info(2048, {}, {}, mp4));
    // Size choice: the approximate size if to_int_or_none accepts it, 0 included, otherwise the
    // exact size; for example 1.5e6 is rejected, so 2048 is used.
    row("approximate size 0 is kept", 0, "0|2048|NA|NA|NA|mp4\n", info(0, {}, {}, mp4));
    row("approximate size wins over exact", 0, "3000|2048|NA|NA|NA|mp4\n", info(3000, {}, {}, mp4));
    row("fractional approximate size falls back", 0, "1.5e6|2048|NA|NA|NA|mp4\n",
        info(2048, {}, {}, mp4));
    row("size beyond 64 bits falls back", 0, "99999999999999999999|2048|NA|NA|NA|mp4\n",
        info(2048, {}, {}, mp4));
    row("resolution fills width and height", 0, "NA|NA|NA|NA|640x360|mp4\n",
        info({}, 640, 360, mp4));
    // The WxH resolution only fills a width or height that its own column left absent; here 854
    // stays and 360 comes from 640x360.
    row("resolution fills only the absent height", 0, "NA|NA|854|NA|640x360|mp4\n",
        info({}, 854, 360, mp4));
    row("resolution fills only the absent width", 0, "NA|NA|NA|720|640x360|mp4\n",
        info({}, 640, 720, mp4));
    row("resolution ignored when both are known", 0, "NA|NA|854|480|640x360|mp4\n",
        info({}, 854, 480, mp4));
    row("upper-case X", 0, "NA|NA|NA|NA|640X360|mp4\n", info({}, 640, 360, mp4));
    row("resolution with spaces", 0, "NA|NA|NA|NA| 640x360 |mp4\n", info({}, 640, 360, mp4));
    row("audio only", 0, "NA|NA|NA|NA|audio only|m4a\n", info({}, {}, {}, QStringLiteral("m4a")));
    row("lower-case na resolution", 0, "NA|NA|NA|NA|na|mp4\n", info({}, {}, {}, mp4));
    row("resolution without height", 0, "NA|NA|NA|NA|640x|mp4\n", info({}, 640, {}, mp4));
    row("resolution without width", 0, "NA|NA|NA|NA|x360|mp4\n", info({}, {}, 360, mp4));
    // The split is at the first x or X, so 1x2x3 gives width 1, and the remainder 2x3 is not an
    // integer, which leaves the height absent.
    row("resolution split at the first x", 0, "NA|NA|NA|NA|1x2x3|mp4\n", info({}, 1, {}, mp4));
    row("width 0 is kept", 0, "NA|NA|0|360|640x360|mp4\n", info({}, 0, 360, mp4));
    row("negative numbers are kept", 0, "-5|NA|-2|-3|NA|mp4\n", info(-5, -2, -3, mp4));
    // An extension that trims to empty becomes the literal unknown.
    row("extension of only spaces", 0, "1|1|1|1|1x1|   \n",
        info(1, 1, 1, QStringLiteral("unknown")));
    row("empty extension", 0, "1|1|1|1|1x1|\n", info(1, 1, 1, QStringLiteral("unknown")));
    row("extension trimmed", 0, "1|1|1|1|1x1| mp4 \n", info(1, 1, 1, mp4));
    row("non-ASCII extension", 0, "1|1|1|1|1x1|vid\xc3\xa9o\n",
        info(1, 1, 1, QString::fromUtf8("vid\u00e9o")));
    // Bytes that do not decode as UTF-8, or a multi-byte sequence cut off at the end, reject the
    // whole answer.
    row("bytes that are no text", 0, "1|1|1|1|1x1|mp\xff\xfe\n", none);
    row("cut-off character at the end", 0, "1|1|1|1|1x1|mp4\xc3", none);
}

void TestProbeAnswer::parse_probe_output()
{
    QFETCH(int, exit_code);
    QFETCH(QByteArray, out);
    QFETCH(std::optional<SourceInfo>, expected);
    QCOMPARE(text(zelvo::parse_probe_output(exit_code, out)), text(expected));
}

// Every version directory holds the same three recordings, each paired with the parsed result and
// the summary text it must give.
void TestProbeAnswer::recorded_output_data()
{
    QTest::addColumn<QString>("recording");
    QTest::addColumn<std::optional<SourceInfo>>("expected");
    QTest::addColumn<QString>("summary");

    // "2026.08.19-zipapp" is the single-file build the end-to-end tests run, by the program's
    // own command.
    for (const char *version : {"2023.03.04", "2026.08.19", "2026.08.19-zipapp"}) {
        // ZELVO_RECORDINGS_DIR must expand to a string literal so it concatenates with the slash
        // at compile time.
        const QString base = QStringLiteral(ZELVO_RECORDINGS_DIR "/") + QLatin1String(version);
        QTest::addRow("%s probe-dash", version)
            << base + QStringLiteral("/probe-dash") << info({}, 1280, 720, QStringLiteral("mp4"))
            << QStringLiteral("Unknown size, mp4, 1280x720");
        QTest::addRow("%s probe-mp4", version)
            << base + QStringLiteral("/probe-mp4") << info({}, {}, {}, QStringLiteral("mp4"))
            << QStringLiteral("Unknown size, mp4, unknown res");
        QTest::addRow("%s probe-404", version)
            << base + QStringLiteral("/probe-404") << std::optional<SourceInfo>()
            << QStringLiteral("Unknown");
    }
}

void TestProbeAnswer::recorded_output()
{
    QFETCH(QString, recording);
    QFETCH(std::optional<SourceInfo>, expected);
    QFETCH(QString, summary);

    bool ok = false;
    // A recording is a file pair: name.exit holds the exit code as text, trimmed before toInt, and
    // name.stdout holds the raw output. QVERIFY fails the row if the exit file is not an integer.
    const int exit_code = read_file(recording + QStringLiteral(".exit")).trimmed().toInt(&ok);
    QVERIFY(ok);
    const auto parsed =
        zelvo::parse_probe_output(exit_code, read_file(recording + QStringLiteral(".stdout")));
    QCOMPARE(text(parsed), text(expected));
    // Absent data reads as follows in the summary: no size gives Unknown size, no width and height
    // give unknown res, and an empty result gives Unknown.
    QCOMPARE(build_source_summary(parsed), summary);
}

// The moc include is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProbeAnswer)
#include "test_probe_answer.moc"
