/*
 * Checks the helpers that pick and verify a yt-dlp release file. choose_release_file picks a name
 * from the kernel, the CPU and whether a new enough Python is present, and is_python_3_10_or_newer
 * reads a Python version answer. parse_sha256_sums and find_sha256 read a checksum list, and the
 * built-in releases address and signing key must match the build settings.
 * release_choice_needs_python says whether Python matters; when it does not, releaseFile reruns
 * the choice with the flag flipped. In the sums rows, -1 entries marks refused text, and each
 * accepted row lists DIGEST_A under the name yt-dlp so the lookup can be checked.
 */
#include "ytdlp/release_files.h"
#include "ytdlp/release_source.h"

#include <QFile>
#include <QTest>

using zelvo::ReleaseSystem;

namespace {

// Each digest is 64 hex digits, so QByteArray::fromHex turns it into the 32 bytes that sums
// compares against.
const QByteArray DIGEST_A = "3a5c0f1e9b2d4c6a8e0f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f";
const QByteArray DIGEST_B = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

} // namespace

class TestReleaseFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void releaseFile_data();
    void releaseFile();
    void pythonVersion_data();
    void pythonVersion();
    void sums_data();
    void sums();
    void builtInSource();
};

void TestReleaseFiles::releaseFile_data()
{
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<bool>("python");
    QTest::addColumn<QString>("expected"); // empty: none fits
    QTest::addColumn<bool>("asks_python");

    const QString linux = QStringLiteral("linux");
    // On x86-64 Linux the choice depends on Python: with it the zip application "yt-dlp", without
    // it the Linux build. So asks_python is true.
    QTest::newRow("Linux x86-64 with Python 3.10+")
        << linux << QStringLiteral("x86_64") << true << QStringLiteral("yt-dlp") << true;
    QTest::newRow("Linux x86-64 without")
        << linux << QStringLiteral("x86_64") << false << QStringLiteral("yt-dlp_linux") << true;
    // For aarch64 Linux, macOS and Windows the name is the same with or without Python, so
    // asks_python is false and the test also tries the opposite flag.
    QTest::newRow("Linux aarch64 with Python") << linux << QStringLiteral("arm64") << true
                                               << QStringLiteral("yt-dlp_linux_aarch64") << false;
    QTest::newRow("Linux aarch64 without") << linux << QStringLiteral("arm64") << false
                                           << QStringLiteral("yt-dlp_linux_aarch64") << false;
    QTest::newRow("macOS, Apple processor") << QStringLiteral("darwin") << QStringLiteral("arm64")
                                            << false << QStringLiteral("yt-dlp_macos") << false;
    QTest::newRow("macOS, Intel, Python there")
        << QStringLiteral("darwin") << QStringLiteral("x86_64") << true
        << QStringLiteral("yt-dlp_macos") << false;
    QTest::newRow("Windows") << QStringLiteral("winnt") << QStringLiteral("x86_64") << false
                             << QStringLiteral("yt-dlp.exe") << false;
    QTest::newRow("Windows, Python there") << QStringLiteral("winnt") << QStringLiteral("x86_64")
                                           << true << QStringLiteral("yt-dlp.exe") << false;
    // The zip application runs wherever a Python does; nothing else does here.
    QTest::newRow("Linux on 32-bit ARM with Python")
        << linux << QStringLiteral("arm") << true << QStringLiteral("yt-dlp") << true;
    // Nothing fits 32-bit ARM or i386 Linux without Python: expected is empty, and the reason must
    // then name the CPU.
    QTest::newRow("Linux on 32-bit ARM without")
        << linux << QStringLiteral("arm") << false << QString() << true;
    QTest::newRow("Linux i386 without")
        << linux << QStringLiteral("i386") << false << QString() << true;
    // On FreeBSD only the zip application fits, so Python alone decides between it and no file.
    QTest::newRow("FreeBSD with Python") << QStringLiteral("freebsd") << QStringLiteral("x86_64")
                                         << true << QStringLiteral("yt-dlp") << true;
    QTest::newRow("FreeBSD without")
        << QStringLiteral("freebsd") << QStringLiteral("x86_64") << false << QString() << true;
}

void TestReleaseFiles::releaseFile()
{
    QFETCH(QString, kernel);
    QFETCH(QString, cpu);
    QFETCH(bool, python);
    QFETCH(QString, expected);
    QFETCH(bool, asks_python);

    // The braced list fills kernel, CPU and Python presence in that order.
    const zelvo::ReleaseFileChoice choice = zelvo::choose_release_file({kernel, cpu, python});
    QCOMPARE(choice.name, expected);
    // A choice that depends on Python is only made after asking for it.
    QCOMPARE(zelvo::release_choice_needs_python(kernel, cpu), asks_python);
    // The choice is rerun with the flag flipped only when Python does not matter, and it must give
    // the same name.
    if (!asks_python)
        QCOMPARE(zelvo::choose_release_file({kernel, cpu, !python}).name, expected);
    // A refusal carries a reason that names the CPU and has no double hyphen; a successful choice
    // carries an empty reason.
    if (expected.isEmpty()) {
        QVERIFY(choice.reason.contains(cpu));
        QVERIFY(!choice.reason.contains(QLatin1String("--")));
    } else {
        QVERIFY(choice.reason.isEmpty());
    }
}

void TestReleaseFiles::pythonVersion_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("new_enough");
    QTest::newRow("Debian 12") << QStringLiteral("Python 3.11.2\n") << true;
    // The minor number is compared as a number: 3.10 counts as new enough, while 3.1 falls short
    // even though its text is a prefix of 3.10.
    QTest::newRow("exactly 3.10") << QStringLiteral("Python 3.10.0\n") << true;
    QTest::newRow("3.9, too old") << QStringLiteral("Python 3.9.18\n") << false;
    QTest::newRow("3.1 is not 3.10") << QStringLiteral("Python 3.1.5\n") << false;
    // Letters after the patch number, as in a release candidate, do not stop the match.
    QTest::newRow("a pre-release") << QStringLiteral("Python 3.13.0rc2\n") << true;
    // A major version above 3 passes whatever the minor, and major version 2 fails.
    QTest::newRow("Python 4") << QStringLiteral("Python 4.0.0\n") << true;
    QTest::newRow("Python 2") << QStringLiteral("Python 2.7.18\n") << false;
    // Empty output and unrelated text such as a shell's error both give false.
    QTest::newRow("no answer") << QString() << false;
    QTest::newRow("something else") << QStringLiteral("command not found: python3\n") << false;
}

void TestReleaseFiles::pythonVersion()
{
    QFETCH(QString, output);
    QFETCH(bool, new_enough);
    QCOMPARE(zelvo::is_python_3_10_or_newer(output), new_enough);
}

void TestReleaseFiles::sums_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("entries"); // -1: refused

    // Each line holds a digest, two blanks and a bare file name; b reuses DIGEST_B for another
    // name.
    const QByteArray a = DIGEST_A + "  yt-dlp\n";
    const QByteArray b = DIGEST_B + "  yt-dlp.exe\n";
    QTest::newRow("as published") << a + b + DIGEST_B + "  yt-dlp_linux_aarch64\n" << 3;
    // A star in place of the second blank is accepted as well.
    QTest::newRow("binary mode mark") << DIGEST_A + " *yt-dlp\n" << 1;
    QTest::newRow("last line without its line feed") << a + DIGEST_B + "  yt-dlp.exe" << 2;
    QTest::newRow("capital hex digits") << DIGEST_A.toUpper() + "  yt-dlp\n" << 1;
    // Empty text and a lone line feed give no list, not an empty one.
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("only a line feed") << QByteArray("\n") << -1;
    // An empty line anywhere, including a second line feed at the end, refuses the whole text
    // instead of being skipped.
    QTest::newRow("empty line between") << a + '\n' + b << -1;
    QTest::newRow("two line feeds at the end") << a + b + '\n' << -1;
    // A CR before the line feed is refused, not trimmed.
    QTest::newRow("CR LF line ends") << DIGEST_A + "  yt-dlp\r\n" << -1;
    // The digest must be exactly 64 hex digits: 63, 65, or a non-hex character each refuse the
    // text, while capital digits are accepted.
    QTest::newRow("digest one digit short") << DIGEST_A.left(63) + "  yt-dlp\n" << -1;
    QTest::newRow("digest one digit long") << DIGEST_A + "0  yt-dlp\n" << -1;
    QTest::newRow("not hex") << DIGEST_A.left(63) + "g  yt-dlp\n" << -1;
    QTest::newRow("one blank") << DIGEST_A + " yt-dlp\n" << -1;
    QTest::newRow("three blanks") << DIGEST_A + "   yt-dlp\n" << -1;
    QTest::newRow("no name") << DIGEST_A + "  \n" << -1;
    // Names must be bare: a folder part or a blank inside refuses the text, as does an empty name.
    QTest::newRow("name with a folder") << DIGEST_A + "  bin/yt-dlp\n" << -1;
    QTest::newRow("name with a blank") << DIGEST_A + "  yt dlp\n" << -1;
    // A name listed twice refuses the whole text, even though the two digests differ.
    QTest::newRow("name listed twice") << a + DIGEST_B + "  yt-dlp\n" << -1;
    QTest::newRow("a line of something else") << a + "# made by sha256sum\n" << -1;
    QTest::newRow("a web page") << QByteArray("<!DOCTYPE html>\n<html></html>\n") << -1;
}

void TestReleaseFiles::sums()
{
    QFETCH(QByteArray, text);
    QFETCH(int, entries);

    // On refusal the result is empty; otherwise it holds one entry per line.
    const std::optional<QList<zelvo::Sha256Entry>> parsed = zelvo::parse_sha256_sums(text);
    if (entries < 0) {
        QVERIFY(!parsed);
        return;
    }
    QVERIFY(parsed);
    QCOMPARE(parsed->size(), entries);
    // find_sha256 returns the raw 32 bytes, not the hex text, and nothing for a name not listed,
    // such as yt-dlp_macos here.
    const std::optional<QByteArray> found = zelvo::find_sha256(*parsed, QStringLiteral("yt-dlp"));
    QVERIFY(found);
    QCOMPARE(*found, QByteArray::fromHex(DIGEST_A));
    QCOMPARE(found->size(), 32);
    QVERIFY(!zelvo::find_sha256(*parsed, QStringLiteral("yt-dlp_macos")));
    // Every row with more than one entry lists yt-dlp.exe with DIGEST_B, so its lookup is checked
    // there.
    if (entries > 1) {
        QCOMPARE(zelvo::find_sha256(*parsed, QStringLiteral("yt-dlp.exe")),
                 std::optional<QByteArray>(QByteArray::fromHex(DIGEST_B)));
    }
}

// The two build settings reach the program unchanged: the address as given, the key file byte
// for byte.
void TestReleaseFiles::builtInSource()
{
    // The key file must be non-empty, so the comparison cannot pass merely because both sides are
    // empty arrays.
    QCOMPARE(zelvo::builtin_ytdlp_releases_url(), QStringLiteral(ZELVO_TEST_RELEASES_URL));
    QFile key(QStringLiteral(ZELVO_TEST_SIGNING_KEY));
    QVERIFY(key.open(QIODevice::ReadOnly));
    const QByteArray expected = key.readAll();
    QVERIFY(!expected.isEmpty());
    QCOMPARE(zelvo::builtin_ytdlp_signing_key(), expected);
}

QTEST_GUILESS_MAIN(TestReleaseFiles)
#include "test_release_files.moc"
