/*
 * Checks the text helpers that describe a download. format_bytes turns an optional byte count into
 * a size with one decimal, in KB below one MiB and in MB from there on. build_source_summary joins
 * a SourceInfo's size, extension and frame size, or gives a single word when there is no info.
 * build_target_summary maps the format and resolution labels to a target text. initTestCase first
 * switches the Qt default locale and the C locale to German, so locale-aware formatting would show
 * up as a decimal comma or digit grouping.
 */
#include "ytdlp/summaries.h"

#include <QLocale>
#include <QTest>

#include <clocale>
#include <limits>

using namespace zelvo;

namespace {

using OptInt = std::optional<qint64>;

// The aggregate takes size, width, height and extension in that order, each number optional.
SourceInfo info(OptInt size, OptInt width, OptInt height, const QString &ext)
{
    return SourceInfo{size, width, height, ext};
}

} // namespace

class TestSummaries : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void format_bytes_data();
    void format_bytes();
    void source_summary_data();
    void source_summary();
    void target_summary_data();
    void target_summary();
};

void TestSummaries::initTestCase()
{
    // A locale with a decimal comma and digit grouping must not leak into the size texts.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The C library locale is set as well, so C-style formatting with a decimal comma would also
    // be caught; the call's result is not checked.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
}

void TestSummaries::format_bytes_data()
{
    QTest::addColumn<OptInt>("bytes");
    QTest::addColumn<QString>("expected");

    constexpr qint64 MIB = 1048576;
    // An absent, zero, negative or most negative count gives "Unknown size" alike.
    QTest::newRow("absent") << OptInt() << QStringLiteral("Unknown size");
    QTest::newRow("zero") << OptInt(0) << QStringLiteral("Unknown size");
    QTest::newRow("negative") << OptInt(-1) << QStringLiteral("Unknown size");
    QTest::newRow("most negative")
        << OptInt(std::numeric_limits<qint64>::min()) << QStringLiteral("Unknown size");
    // Below one MiB, the KB value is bytes/1024 shown with one decimal. For example, 51 bytes is
    // 0.0498 KB and shows 0.0, while 52 bytes is 0.0508 and shows 0.1.
    QTest::newRow("one byte") << OptInt(1) << QStringLiteral("0.0 KB");
    QTest::newRow("just under a twentieth") << OptInt(51) << QStringLiteral("0.0 KB");
    QTest::newRow("just over a twentieth") << OptInt(52) << QStringLiteral("0.1 KB");
    // Exact halves round to the even digit. 256 bytes is 0.25 KB and shows 0.2, 768 is 0.75 and
    // shows 0.8, and 1280 is 1.25 and shows 1.2. One byte more, 1281 at 1.2510, shows 1.3.
    QTest::newRow("0.25 KB halves down to even") << OptInt(256) << QStringLiteral("0.2 KB");
    QTest::newRow("0.75 KB halves up to even") << OptInt(768) << QStringLiteral("0.8 KB");
    QTest::newRow("1.25 KB halves down to even") << OptInt(1280) << QStringLiteral("1.2 KB");
    QTest::newRow("one byte over a half") << OptInt(1281) << QStringLiteral("1.3 KB");
    // 1023 bytes is 0.999 KB and rounds up to 1.0 KB, the same text as exactly 1024.
    QTest::newRow("1023 bytes") << OptInt(1023) << QStringLiteral("1.0 KB");
    QTest::newRow("1024 bytes") << OptInt(1024) << QStringLiteral("1.0 KB");
    QTest::newRow("2048 bytes") << OptInt(2048) << QStringLiteral("2.0 KB");
    // 10188 bytes is 9.9492 KB and shows 9.9; 10189 is 9.9502 and shows 10.0, the carry reaching
    // the whole part.
    QTest::newRow("just under 9.95 KB") << OptInt(10188) << QStringLiteral("9.9 KB");
    QTest::newRow("just over 9.95 KB carries into the whole part")
        << OptInt(10189) << QStringLiteral("10.0 KB");
    // The unit is chosen from the byte count, not the rounded text: 1048575 bytes shows 1024.0 KB
    // rather than 1.0 MB.
    QTest::newRow("one byte under a MiB stays in KB")
        << OptInt(MIB - 1) << QStringLiteral("1024.0 KB");
    // From 1048576 bytes on, the MB value is bytes/1048576, and halves again round to even. For
    // example, 12345678 bytes is 11.77 MB and shows 11.8.
    QTest::newRow("exactly one MiB") << OptInt(MIB) << QStringLiteral("1.0 MB");
    QTest::newRow("1.25 MB halves down to even")
        << OptInt(MIB + MIB / 4) << QStringLiteral("1.2 MB");
    QTest::newRow("1.75 MB halves up to even")
        << OptInt(MIB + 3 * MIB / 4) << QStringLiteral("1.8 MB");
    QTest::newRow("one byte over 1.25 MB") << OptInt(MIB + MIB / 4 + 1) << QStringLiteral("1.3 MB");
    QTest::newRow("12,345,678 bytes") << OptInt(12345678) << QStringLiteral("11.8 MB");
    // MB is the largest unit, and no digit grouping is added even under the German default locale.
    QTest::newRow("one GiB has no larger unit")
        << OptInt(1024 * MIB) << QStringLiteral("1024.0 MB");
    QTest::newRow("ten thousand MiB has no grouping")
        << OptInt(10000 * MIB) << QStringLiteral("10000.0 MB");
    // The largest qint64 divided by 1048576 is just under 2^43, 8796093022208, and rounds to it;
    // every whole digit must be printed.
    QTest::newRow("largest 64-bit size")
        << OptInt(std::numeric_limits<qint64>::max()) << QStringLiteral("8796093022208.0 MB");
}

void TestSummaries::format_bytes()
{
    QFETCH(OptInt, bytes);
    QFETCH(QString, expected);
    QCOMPARE(zelvo::format_bytes(bytes), expected);
}

void TestSummaries::source_summary_data()
{
    QTest::addColumn<std::optional<SourceInfo>>("source");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *name, const std::optional<SourceInfo> &source,
                        const char *expected) {
        QTest::newRow(name) << source << QString::fromUtf8(expected);
    };
    // No SourceInfo at all gives the single word "Unknown", not the three-part text.
    row("no source info", std::nullopt, "Unknown");
    row("everything known", info(12345678, 640, 360, QStringLiteral("webm")),
        "11.8 MB, webm, 640x360");
    // The parts are size, extension and width x height, in that order; the extension is copied as
    // given, even "NA".
    row("everything absent", info({}, {}, {}, QStringLiteral("NA")),
        "Unknown size, NA, unknown res");
    row("small size", info(2048, 1280, 720, QStringLiteral("mp4")), "2.0 KB, mp4, 1280x720");
    row("size zero", info(0, 1280, 720, QStringLiteral("mp4")), "Unknown size, mp4, 1280x720");
    // The frame size needs both width and height present and non-zero; one missing or zero part
    // gives "unknown res" for both.
    row("width absent", info(2048, {}, 720, QStringLiteral("mp4")), "2.0 KB, mp4, unknown res");
    row("height absent", info(2048, 1280, {}, QStringLiteral("mp4")), "2.0 KB, mp4, unknown res");
    row("width zero", info(2048, 0, 720, QStringLiteral("mp4")), "2.0 KB, mp4, unknown res");
    row("height zero", info(2048, 1280, 0, QStringLiteral("mp4")), "2.0 KB, mp4, unknown res");
    row("large frame without grouping", info(2048, 15360, 8640, QStringLiteral("mkv")),
        "2.0 KB, mkv, 15360x8640");
    // Only zero and absent count as unknown: a negative width is printed as it is.
    row("negative width is shown as printed", info(2048, -5, 360, QStringLiteral("mp4")),
        "2.0 KB, mp4, -5x360");
}

void TestSummaries::source_summary()
{
    QFETCH(std::optional<SourceInfo>, source);
    QFETCH(QString, expected);
    QCOMPARE(build_source_summary(source), expected);
}

void TestSummaries::target_summary_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("res");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *format, const char *res, const char *expected) {
        // addRow formats each row name as "format / resolution" from the two inputs.
        QTest::addRow("%s / %s", format, res)
            << QString::fromUtf8(format) << QString::fromUtf8(res) << QString::fromUtf8(expected);
    };
    // The format labels map exactly: "No recode (original)" gives "Original container", and each
    // recode label gives its container in lower case. "Best available" becomes "best resolution",
    // and other resolution labels pass through.
    row("No recode (original)", "Best available", "Original container, best resolution");
    row("No recode (original)", "480p", "Original container, 480p");
    row("No recode (original)", "720p", "Original container, 720p");
    row("No recode (original)", "1080p", "Original container, 1080p");
    row("MP4 (recode)", "Best available", "mp4, best resolution");
    row("MP4 (recode)", "480p", "mp4, 480p");
    row("MP4 (recode)", "720p", "mp4, 720p");
    row("MP4 (recode)", "1080p", "mp4, 1080p");
    row("MKV (recode)", "Best available", "mkv, best resolution");
    row("MKV (recode)", "480p", "mkv, 480p");
    row("MKV (recode)", "720p", "mkv, 720p");
    row("MKV (recode)", "1080p", "mkv, 1080p");

    // The format match is case-sensitive: a lower-case recode label is not recognised and falls
    // back to "Original container".
    QTest::newRow("container label in other case")
        << QStringLiteral("mp4 (recode)") << QStringLiteral("720p")
        << QStringLiteral("Original container, 720p");
    QTest::newRow("unknown resolution label is shown as given")
        << QStringLiteral("MKV (recode)") << QStringLiteral("360p") << QStringLiteral("mkv, 360p");
    // The resolution match is case-sensitive too, so "best available" is copied, not translated.
    QTest::newRow("best available in other case is not translated")
        << QStringLiteral("No recode (original)") << QStringLiteral("best available")
        << QStringLiteral("Original container, best available");
}

void TestSummaries::target_summary()
{
    QFETCH(QString, format);
    QFETCH(QString, res);
    QFETCH(QString, expected);
    QCOMPARE(build_target_summary(format, res), expected);
}

QTEST_GUILESS_MAIN(TestSummaries)
#include "test_summaries.moc"
