/*
 * Tests download_bytes and download_to against a local TestServer, mostly over HTTPS with
 * certificates made once per run in a temporary directory. A table-driven case sends each scripted
 * answer and checks the error kind, the HTTP status, the bytes handed back and the progress calls.
 * A scripted answer is either a whole response or a head followed by a piece repeated with pauses.
 * Other cases cover cancelling, streaming a large body to a file, a full disk and a read-only
 * sink. initTestCase must succeed first, because request_for trusts the authority it creates.
 */
#include "net/download.h"
#include "support/test_server.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <memory>

using zelvo::DownloadError;
using zelvo::DownloadRequest;
using zelvo::DownloadResult;
using zelvo::test::StreamedAnswer;
using zelvo::test::TestCertificates;
using zelvo::test::TestServer;
using namespace std::chrono_literals;

namespace {

// Seeding the generator with the size makes the content repeatable for a given size, and each byte
// is drawn from 0 to 255.
QByteArray random_bytes(qsizetype size)
{
    // Qt::Uninitialized skips zero-filling, since the loop overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// Builds only a status line and headers, with no Content-Length unless the caller adds one, so a
// body sent after it ends when the server closes the connection; head(length(1000)) declares 1000
// bytes instead.
QByteArray head(const QByteArray &headers)
{
    return "HTTP/1.1 200 OK\r\n" + headers + "Connection: close\r\n\r\n";
}

// length(1000) gives "Content-Length: 1000\r\n", meant to be passed inside head.
QByteArray length(qint64 bytes)
{
    return "Content-Length: " + QByteArray::number(bytes) + "\r\n";
}

// Runs a program and waits; what it printed when it failed.
QString run(const QString &program, const QStringList &arguments)
{
    // Merging the channels puts stderr into the returned text, so a failed mount explains itself
    // in the skip message.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A 30 s timeout, a crash or a non-zero exit all count as failure; only a clean zero exit
    // returns the empty string that callers test for.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAll()).trimmed() + QStringLiteral(" (") +
               program + QLatin1Char(')');
    return {};
}

} // namespace

// The fixture's certificates are shared by every test; each test starts its own servers.
class TestDownload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void outcome_data();
    void outcome();
    void cancelWhileTrickling();
    void largeFileStreamedToDisk();
    void fullDisk();
    void sinkNotWritable();

private:
    DownloadRequest request_for(const TestServer &server, const QByteArray &path) const;

    // Holds the files that certificates.make writes, for as long as the fixture lives, so they
    // stay available to every test.
    QTemporaryDir certificate_dir;
    TestCertificates certificates;
};

void TestDownload::initTestCase()
{
    QVERIFY(certificate_dir.isValid());
    const QString error = certificates.make(certificate_dir.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Adds the test authority as an extra trusted certificate, so a server whose certificate it signed
// passes the check, while the stranger row expects NotSecure.
DownloadRequest TestDownload::request_for(const TestServer &server, const QByteArray &path) const
{
    DownloadRequest request;
    request.url = QUrl(server.base_url() + QString::fromLatin1(path));
    request.extra_ca_certificates = {certificates.ca};
    return request;
}

void TestDownload::outcome_data()
{
    // server names the kind that make_site builds, and closed is also closed before the download
    // starts; status is 0 where no HTTP response was read.
    QTest::addColumn<QString>("server"); // trusted, stranger, silent, closed
    QTest::addColumn<StreamedAnswer>("answer");
    QTest::addColumn<qint64>("max_bytes");
    QTest::addColumn<int>("overall_ms");
    QTest::addColumn<DownloadError>("expected");
    QTest::addColumn<int>("status");
    // The body is compared when the download succeeds or when the row expects part of it, so an
    // empty body on a failing row means it is not checked.
    QTest::addColumn<QByteArray>("body"); // what the caller gets

    const QString trusted = QStringLiteral("trusted");
    const QByteArray body = random_bytes(3000);
    // An answer with no repeated piece (count 0) sends the raw response once, as it stands.
    const auto whole = [](const QByteArray &raw) { return StreamedAnswer{raw, {}, 0, {}}; };
    const auto none = StreamedAnswer{};

    // A 3000-byte body against a 4096-byte limit.
    QTest::newRow("whole body") << trusted << whole(TestServer::response(200, body)) << qint64(4096)
                                << 10000 << DownloadError::None << 200 << body;
    QTest::newRow("body at the limit")
        << trusted << whole(TestServer::response(200, body)) << qint64(body.size()) << 10000
        << DownloadError::None << 200 << body;
    // The declared 3000 bytes exceed the 2999 limit, so TooLarge comes from the header alone, with
    // status 200 still reported and nothing handed back.
    QTest::newRow("declared one byte over the limit")
        << trusted << whole(TestServer::response(200, body)) << qint64(body.size() - 1) << 10000
        << DownloadError::TooLarge << 200 << QByteArray();
    // No length declared: the body ends when the connection does, and is counted as it comes.
    QTest::newRow("undeclared body past the limit")
        << trusted << StreamedAnswer{head({}), QByteArray(64 * 1024, 'x'), 512, {}} << qint64(10000)
        << 10000 << DownloadError::TooLarge << 200 << QByteArray();
    // Three pieces of 1000 bytes total exactly the 3000-byte limit, so counting as the body comes
    // must accept a body equal to the limit.
    QTest::newRow("undeclared body within the limit")
        << trusted << StreamedAnswer{head({}), QByteArray(1000, 'x'), 3, {}} << qint64(3000)
        << 10000 << DownloadError::None << 200 << QByteArray(3000, 'x');
    // The error page's body is not taken for the file.
    QTest::newRow("404") << trusted << whole(TestServer::response(404, "<html>Not Found</html>"))
                         << qint64(4096) << 10000 << DownloadError::HttpStatus << 404
                         << QByteArray();
    QTest::newRow("500") << trusted << whole(TestServer::response(500, "oops")) << qint64(4096)
                         << 10000 << DownloadError::HttpStatus << 500 << QByteArray();
    // outcome replaces {https} with the site's own address, so the redirect lands on /moved/file
    // of the same server and the final status is 200.
    QTest::newRow("redirect followed")
        << trusted << whole(TestServer::response(302, "", "Location: {https}/moved/file\r\n"))
        << qint64(4096) << 10000 << DownloadError::None << 200 << QByteArray("moved file");
    // {http} becomes the plain server's address; the 302 is the status reported, and
    // plain.connection_count must stay 0.
    QTest::newRow("redirect to http refused")
        << trusted << whole(TestServer::response(302, "", "Location: {http}/plain\r\n"))
        << qint64(4096) << 10000 << DownloadError::NotSecure << 302 << QByteArray();
    // Declares 1000 bytes but sends 5 × 100 = 500 and then closes, so Truncated keeps the 500
    // bytes that did arrive.
    QTest::newRow("body cut short of its length")
        << trusted << StreamedAnswer{head(length(1000)), QByteArray(100, 'x'), 5, {}}
        << qint64(4096) << 10000 << DownloadError::Truncated << 200 << QByteArray(500, 'x');
    // Each chunk is 0x64 = 100 bytes; three chunks give 300 bytes and no closing zero-size chunk,
    // so the end of the body is never signalled.
    QTest::newRow("chunked body cut short")
        << trusted
        << StreamedAnswer{head("Transfer-Encoding: chunked\r\n"),
                          "64\r\n" + QByteArray(100, 'x') + "\r\n",
                          3,
                          {}}
        << qint64(4096) << 10000 << DownloadError::Truncated << 200 << QByteArray(300, 'x');
    // none has an empty head, so outcome registers nothing for /file, and the row expects TimedOut
    // once the 1000 ms idle wait passes.
    QTest::newRow("no answer") << trusted << none << qint64(4096) << 10000
                               << DownloadError::TimedOut << 0 << QByteArray();
    // The silent server is expected never to complete the TLS handshake, so this also ends on the
    // idle wait.
    QTest::newRow("no handshake") << QStringLiteral("silent") << none << qint64(4096) << 10000
                                  << DownloadError::TimedOut << 0 << QByteArray();
    // Each piece comes well within the wait for data; the whole would take 10 s.
    QTest::newRow("trickle past the overall limit")
        << trusted << StreamedAnswer{head(length(100)), "x", 100, 100ms} << qint64(4096) << 1500
        << DownloadError::TooSlow << 200 << QByteArray();
    // outcome closes this server after starting it, so the connection is refused.
    QTest::newRow("connection refused") << QStringLiteral("closed") << none << qint64(4096) << 10000
                                        << DownloadError::Refused << 0 << QByteArray();
    // The stranger's certificate does not chain to the authority in the request, so the download
    // fails before any HTTP status is read.
    QTest::newRow("certificate from an untrusted authority")
        << QStringLiteral("stranger") << whole(TestServer::response(200, body)) << qint64(4096)
        << 10000 << DownloadError::NotSecure << 0 << QByteArray();
}

void TestDownload::outcome()
{
    QFETCH(QString, server);
    QFETCH(StreamedAnswer, answer);
    QFETCH(qint64, max_bytes);
    QFETCH(int, overall_ms);
    QFETCH(DownloadError, expected);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    // The plain HTTP server is the target of the refused redirect, and its connection count shows
    // that no row ever reached it.
    TestServer plain(TestServer::Kind::Http);
    plain.answer("/plain", TestServer::response(200, "plain"));
    QVERIFY(plain.start());
    const std::unique_ptr<TestServer> site = make_site(server, certificates);
    QVERIFY(site->start());
    // The placeholders are filled with the two servers' addresses before the answer is registered.
    answer.head.replace("{https}", site->base_url().toUtf8())
        .replace("{http}", plain.base_url().toUtf8());
    if (!answer.head.isEmpty())
        site->answer("/file", answer);
    site->answer("/moved/file", TestServer::response(200, "moved file"));

    DownloadRequest request = request_for(*site, "/file");
    request.limits.max_bytes = max_bytes;
    // The short idle wait lets the silent rows end in about a second, while the trickle row's 100
    // ms pauses stay well inside it.
    request.limits.idle_timeout = 1000ms;
    request.limits.overall_limit = std::chrono::milliseconds(overall_ms);
    qint64 last_received = -1;
    // Progress must never go backwards; on success its last value must equal the body's size.
    request.progress = [&last_received](qint64 received, qint64) {
        QVERIFY(received >= last_received);
        last_received = received;
    };
    if (server == QLatin1String("closed"))
        site->close();

    QByteArray got;
    const DownloadResult result = zelvo::download_bytes(request, got);
    QVERIFY2(result.error == expected, qPrintable(QStringLiteral("error %1, expected %2: %3")
                                                      .arg(int(result.error))
                                                      .arg(int(expected))
                                                      .arg(result.detail)));
    QCOMPARE(result.http_status, status);
    // Truncated rows expect partial bytes, so both got and result.bytes are checked against them
    // as well.
    if (expected == DownloadError::None || !body.isEmpty()) {
        QCOMPARE(got, body);
        QCOMPARE(result.bytes, body.size());
    }
    if (expected == DownloadError::None) {
        QVERIFY(result.detail.isEmpty());
        QCOMPARE(last_received, body.size());
    } else {
        // Every failure except TooLarge must carry a detail text.
        QVERIFY(!result.detail.isEmpty() || expected == DownloadError::TooLarge);
    }
    // Nothing was ever fetched over plain http, and the body was not taken whole when it was
    // too large.
    QCOMPARE(plain.connection_count(), 0);
    // count > 0 picks the streamed TooLarge row, 512 × 64 KiB = 32 MiB against 10000; the server
    // must see its stream cut short, so the client stopped rather than reading the rest.
    if (expected == DownloadError::TooLarge && answer.count > 0)
        QTRY_COMPARE_WITH_TIMEOUT(site->streams_cut_short(), 1, 10000);
}

void TestDownload::cancelWhileTrickling()
{
    // 1000 one-byte pieces 50 ms apart would take 50 s, so only the cancel can end this download
    // in time.
    TestServer site(TestServer::Kind::Https, certificates.server, certificates.server_key);
    QVERIFY(site.start());
    site.answer("/file", StreamedAnswer{head(length(1000)), "x", 1000, 50ms});
    std::atomic_bool cancel{false};
    DownloadRequest request = request_for(site, "/file");
    request.cancel = &cancel;
    // Raising the flag from progress, at 5 bytes, cancels mid-stream; the server must then see the
    // stream cut short.
    request.progress = [&cancel](qint64 received, qint64) {
        if (received >= 5)
            cancel = true;
    };
    QByteArray got;
    const DownloadResult result = zelvo::download_bytes(request, got);
    QCOMPARE(result.error, DownloadError::Cancelled);
    QTRY_COMPARE_WITH_TIMEOUT(site.streams_cut_short(), 1, 10000);

    // Asked before it starts: no connection at all.
    TestServer untouched(TestServer::Kind::Https, certificates.server, certificates.server_key);
    QVERIFY(untouched.start());
    DownloadRequest early = request_for(untouched, "/file");
    early.cancel = &cancel;
    // cancel is still true from the first part, so the second download must stop before
    // connecting.
    QCOMPARE(zelvo::download_bytes(early, got).error, DownloadError::Cancelled);
    QCOMPARE(untouched.connection_count(), 0);
}

// A body of many pieces goes to the file as it comes, not held whole: the file grows while
// the download runs, and holds every byte in order.
void TestDownload::largeFileStreamedToDisk()
{
    TestServer site(TestServer::Kind::Https, certificates.server, certificates.server_key);
    QVERIFY(site.start());
    const QByteArray piece = random_bytes(64 * 1024);
    constexpr int pieces = 40;
    // 40 × 65536 = 2,621,440 bytes, sent 25 ms apart, about a second in all.
    constexpr qint64 total_bytes = qint64(pieces) * 64 * 1024;
    site.answer("/file", StreamedAnswer{head(length(total_bytes)), piece, pieces, 25ms});
    QTemporaryFile file;
    QVERIFY(file.open());
    DownloadRequest request = request_for(site, "/file");
    request.limits.max_bytes = total_bytes;
    qint64 on_disk_midway = 0;
    qint64 last_total = 0;
    // While the transfer is unfinished, the file's size is sampled; a non-zero sample shows bytes
    // reached the disk before the end.
    request.progress = [&](qint64 received, qint64 total) {
        last_total = total;
        if (received < total)
            on_disk_midway = std::max(on_disk_midway, QFileInfo(file.fileName()).size());
    };
    const DownloadResult result = zelvo::download_to(request, file);
    QCOMPARE(result.error, DownloadError::None);
    QCOMPARE(result.bytes, total_bytes);
    QCOMPARE(last_total, total_bytes);
    QVERIFY2(on_disk_midway > 0, "nothing reached the disk before the end");
    file.close();
    QFile written(file.fileName());
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Reads back piece by piece, so a failure names the first piece out of order or wrong, and
    // atEnd rules out extra bytes.
    for (int i = 0; i < pieces; ++i)
        QVERIFY2(written.read(piece.size()) == piece, qPrintable(QString::number(i)));
    QVERIFY(written.atEnd());
}

// A file on a small disk that fills up: a full disk, told apart from other write failures.
void TestDownload::fullDisk()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString small = work.filePath(QStringLiteral("small disk"));
    QVERIFY(QDir().mkpath(small));
    // Mounts a 256 KiB tmpfs on the directory; run returns non-empty text on any failure, usually
    // for want of root, and the test is then skipped.
    const QString mounted =
        run(QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
             QStringLiteral("size=256k"), QStringLiteral("tmpfs"), small});
    if (!mounted.isEmpty())
        QSKIP(qPrintable(QStringLiteral("a full disk needs a small tmpfs, and mounting one "
                                        "needs root: ") +
                         mounted));
    // The lazy unmount runs on every exit from the test, including a failed check, after the file
    // and server have gone.
    const auto unmount = qScopeGuard([&small] {
        run(QStringLiteral("umount"), {QStringLiteral("-l"), small});
    });

    TestServer site(TestServer::Kind::Https, certificates.server, certificates.server_key);
    QVERIFY(site.start());
    const QByteArray piece(64 * 1024, 'x');
    // 16 × 64 KiB = 1 MiB, four times the disk's size.
    site.answer("/file", StreamedAnswer{head(length(16 * piece.size())), piece, 16, {}});
    QFile file(QDir(small).filePath(QStringLiteral("release")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The body starts off the disk's block size, so that the write that meets the end of the
    // disk is cut short, which gives no reason, before a write fails for want of space.
    QVERIFY(file.write(QByteArray(1000, '#')) == 1000 && file.flush());
    DownloadRequest request = request_for(site, "/file");
    request.limits.max_bytes = 16 * piece.size();
    const DownloadResult result = zelvo::download_to(request, file);
    QCOMPARE(result.error, DownloadError::DiskFull);
    // No more than the disk can hold may be counted as written.
    QVERIFY(result.bytes <= 256 * 1024);
    QVERIFY(!result.detail.isEmpty());
}

void TestDownload::sinkNotWritable()
{
    TestServer site(TestServer::Kind::Https, certificates.server, certificates.server_key);
    QVERIFY(site.start());
    site.answer("/file", TestServer::response(200, "some bytes"));
    QByteArray fixed;
    QBuffer read_only(&fixed);
    QVERIFY(read_only.open(QIODevice::ReadOnly));
    // Writing to a read-only QBuffer makes Qt print this warning, which must be ignored so the
    // test does not fail on it.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QBuffer): ReadOnly device");
    const DownloadResult result = zelvo::download_to(request_for(site, "/file"), read_only);
    QCOMPARE(result.error, DownloadError::CannotWrite);
    // Not one byte may be counted as written when the sink refuses the first write.
    QCOMPARE(result.bytes, 0);
}

QTEST_GUILESS_MAIN(TestDownload)
#include "test_download.moc"
