// The pieces the end-to-end scenarios stand on: if the server mishandled ranges or the media
// lacked a stream, the scenarios would fail for reasons that have nothing to do with the program.

#include "e2e/e2e_fixture.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zelvo::e2e;

// QtTest runs the slots in declared order: initTestCase writes the file and starts the server that
// every server_answers row then queries, while media_has_the_promised_streams builds its own media
// in a folder of its own.
class FixtureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void server_answers_data();
    void server_answers();
    void media_has_the_promised_streams();

private:
    // Members are destroyed in reverse order, so server_ stops before dir_ deletes the folder it
    // serves.
    QTemporaryDir dir_;
    // The 5000 bytes written to the file; each row's expected body is a slice of it.
    QByteArray data_;
    std::unique_ptr<HttpServer> server_;
};

void FixtureTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Byte i is 'a' + i % 26 (byte 10 is 'k'), so a range that is off by one shows up as the wrong
    // letters.
    for (int i = 0; i < 5000; ++i)
        data_.append(static_cast<char>('a' + i % 26));
    QFile file(dir_.filePath(QStringLiteral("some file.mp4")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data_), data_.size());
    file.close();
    // At 20,000 bytes per second, the "/slow/" copy of the 5000-byte file takes about a quarter of
    // a second.
    server_ = std::make_unique<HttpServer>(dir_.path(), 20'000);
    QVERIFY(server_->listening());
}

void FixtureTest::server_answers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("head");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first"); // of the expected body within the file; -1: no file body
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("content_range");

    // The space is written as %20 because QUrl::fromEncoded takes the text as already encoded; the
    // server must decode it to find "some file.mp4".
    const QString file = QStringLiteral("some%20file.mp4");
    QTest::newRow("whole file") << file << false << QByteArray() << 200 << 0LL << 5000LL
                                << QByteArray();
    QTest::newRow("bounded range") << file << false << QByteArray("bytes=10-19") << 206 << 10LL
                                   << 10LL << QByteArray("bytes 10-19/5000");
    // An open range runs to the end: 4990 through 4999, 10 bytes.
    QTest::newRow("open range") << file << false << QByteArray("bytes=4990-") << 206 << 4990LL
                                << 10LL << QByteArray("bytes 4990-4999/5000");
    // A suffix range asks for the last 7 bytes: 5000 - 7 = 4993 through 4999.
    QTest::newRow("suffix range") << file << false << QByteArray("bytes=-7") << 206 << 4993LL << 7LL
                                  << QByteArray("bytes 4993-4999/5000");
    QTest::newRow("range past the end") << file << false << QByteArray("bytes=5000-") << 416 << -1LL
                                        << 0LL << QByteArray("bytes */5000");
    // HEAD expects an empty body (length 0), but a Content-Length of the whole 5000, as checked
    // below.
    QTest::newRow("head") << file << true << QByteArray() << 200 << 0LL << 0LL << QByteArray();
    QTest::newRow("throttled") << QStringLiteral("slow/") + file << false << QByteArray() << 200
                               << 0LL << 5000LL << QByteArray();
    QTest::newRow("missing") << QStringLiteral("missing.mp4") << false << QByteArray() << 404
                             << -1LL << 0LL << QByteArray();
}

void FixtureTest::server_answers()
{
    QFETCH(QString, path);
    QFETCH(bool, head);
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, length);
    QFETCH(QByteArray, content_range);

    QNetworkAccessManager manager;
    // Without this, a proxy set in the environment could carry the request away from the loopback
    // server.
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl::fromEncoded(server_->url(path).toLatin1()));
    // The server closes each connection after its answer, so requests must not be pipelined on one
    // connection.
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, false);
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    std::unique_ptr<QNetworkReply> reply(head ? manager.head(request) : manager.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // Thirty seconds leaves ample room even for the throttled row.
    QVERIFY(finished.wait(30'000));

    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    const QByteArray body = reply->readAll();
    // For 404 and 416 rows, only the status and Content-Range are compared; an absent
    // Content-Range reads as the empty expectation.
    if (first >= 0) {
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                 QStringLiteral("video/mp4"));
        QCOMPARE(reply->rawHeader("Accept-Ranges"), QByteArray("bytes"));
        QCOMPARE(body, data_.mid(first, length));
        QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(),
                 head ? data_.size() : length);
    }
    QCOMPARE(reply->rawHeader("Content-Range"), content_range);
}

void FixtureTest::media_has_the_promised_streams()
{
    // Skipping only this slot when a tool is missing lets the server rows still run.
    const ToolSearch search = find_real_tools();
    if (!search.tools)
        QSKIP(qPrintable(search.missing_message));
    QTemporaryDir media_dir;
    QVERIFY(media_dir.isValid());
    QString error;
    const auto media = make_media(search.tools->ffmpeg, media_dir.path(), &error);
    QVERIFY2(media, qPrintable(error));

    const auto clip = probe_media(search.tools->ffprobe, media_dir.filePath(media->clip), &error);
    QVERIFY2(clip, qPrintable(error));
    QCOMPARE(clip->format_name, MP4_FORMAT_NAME);
    QCOMPARE(clip->width, 640);
    QCOMPARE(clip->height, 360);
    QVERIFY(clip->has_audio);

    const QString manifest = media_dir.filePath(media->manifest);
    QVERIFY(missing_dash_files(manifest, &error).isEmpty());
    // The error is checked on its own because an unreadable manifest is reported through it, not
    // through the list.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QStringList dash = files_below(media_dir.filePath(QStringLiteral("dash")));
    for (const QString &name :
         {QStringLiteral("init-stream0.m4s"), QStringLiteral("chunk-stream0-00002.m4s"),
          QStringLiteral("init-stream1.m4s"), QStringLiteral("chunk-stream2-00002.m4s")})
        QVERIFY2(dash.contains(name), qPrintable(dash.join(QLatin1Char(' '))));

    // The check must notice a segment that is not there.
    QVERIFY(QFile::remove(media_dir.filePath(QStringLiteral("dash/chunk-stream1-00002.m4s"))));
    // The missing segment is named relative to the manifest's folder, and it is the only one
    // named.
    QCOMPARE(missing_dash_files(manifest, &error),
             QStringList{QStringLiteral("chunk-stream1-00002.m4s")});
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// The GUI-less main still runs an event loop, which QNetworkAccessManager and QSignalSpy::wait
// need.
QTEST_GUILESS_MAIN(FixtureTest)
#include "e2e_fixture_test.moc"
