/*
 * Tests reading the installed version, building the version file's URL and fetching the latest
 * version, which decides whether the menu counts as offline. installedVersion writes a version
 * file, or a folder in its place, into a temporary app folder and compares load_version's result.
 * latestVersion points get_latest_version at a site built by make_site for the row's server kind,
 * and at a plain-http server that a followed downgrade would reach. It checks the version, the
 * offline flag and the request made. slowOrHugeAnswer streams answers piece by piece and checks
 * both the result and whether the check gave up before the stream had ended.
 */
#include "menu/main_menu.h"
#include "support/test_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using zelvo::test::StreamedAnswer;
using zelvo::test::TestCertificates;
using zelvo::test::TestServer;

namespace {

// The request target expected when neither is_windows nor is_mac is set, as in every latestVersion
// and slowOrHugeAnswer row.
const QByteArray linux_path = "/latest/zelvo_video_downloader/linux/current_version.txt";

} // namespace

class TestVersions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void installedVersion_data();
    void installedVersion();
    void versionFileUrl_data();
    void versionFileUrl();
    void latestVersion_data();
    void latestVersion();
    void slowOrHugeAnswer_data();
    void slowOrHugeAnswer();

private:
    QTemporaryDir certificate_dir;
    TestCertificates certificates;
};

void TestVersions::initTestCase()
{
    QVERIFY(certificate_dir.isValid());
    const QString error = certificates.make(certificate_dir.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestVersions::installedVersion_data()
{
    QTest::addColumn<std::optional<QByteArray>>("content"); // nothing: no file
    QTest::addColumn<bool>("folder");                       // a folder of that name instead
    QTest::addColumn<QString>("expected");

    const std::optional<QByteArray> none;
    // A missing file gives "Unknown", not an empty string.
    QTest::newRow("missing") << none << false << QStringLiteral("Unknown");
    QTest::newRow("version and line break")
        << std::optional<QByteArray>("1.0.0\n") << false << QStringLiteral("1.0.0");
    // Blanks, tabs and the CRLF at both ends are trimmed.
    QTest::newRow("blanks around")
        << std::optional<QByteArray>(" \t2.3.4 \r\n") << false << QStringLiteral("2.3.4");
    // An empty file gives an empty string, which differs from a missing one.
    QTest::newRow("empty") << std::optional<QByteArray>("") << false << QString();
    // Only the ends are trimmed; the inner line break stays.
    QTest::newRow("several lines kept whole")
        << std::optional<QByteArray>("1.0\n2.0\n") << false << QStringLiteral("1.0\n2.0");
    QTest::newRow("UTF-8") << std::optional<QByteArray>("2.0-\xce\xb2\n") << false
                           << QString::fromUtf8("2.0-\xce\xb2");
    // Bytes that are not valid UTF-8 make the whole file count as unknown.
    QTest::newRow("not UTF-8") << std::optional<QByteArray>("2.0-\xe9\n") << false
                               << QStringLiteral("Unknown");
    QTest::newRow("a folder of that name") << none << true << QStringLiteral("Unknown");
}

void TestVersions::installedVersion()
{
    QFETCH(std::optional<QByteArray>, content);
    QFETCH(bool, folder);
    QFETCH(QString, expected);

    QTemporaryDir app_dir;
    QVERIFY(app_dir.isValid());
    const QString path = app_dir.filePath(QStringLiteral("current_version.txt"));
    // Without content, no file is written. The folder row then puts a folder where the file would
    // be.
    if (content) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(*content), content->size());
    }
    if (folder)
        QVERIFY(QDir().mkpath(path));
    QCOMPARE(zelvo::load_version(app_dir.path()), expected);
}

void TestVersions::versionFileUrl_data()
{
    QTest::addColumn<bool>("is_windows");
    QTest::addColumn<bool>("is_mac");
    QTest::addColumn<QString>("expected");
    // Only one flag is set in each row. The platform decides the path segment: windows, macos or
    // linux.
    QTest::newRow("Windows") << true << false
                             << QStringLiteral("https://site.test/latest/zelvo_video_downloader/"
                                               "windows/current_version.txt");
    QTest::newRow("macOS") << false << true
                           << QStringLiteral("https://site.test/latest/zelvo_video_downloader/"
                                             "macos/current_version.txt");
    QTest::newRow("other") << false << false
                           << QStringLiteral("https://site.test/latest/zelvo_video_downloader/"
                                             "linux/current_version.txt");
}

void TestVersions::versionFileUrl()
{
    QFETCH(bool, is_windows);
    QFETCH(bool, is_mac);
    QFETCH(QString, expected);
    zelvo::MenuSettings settings;
    settings.site_base_url = QStringLiteral("https://site.test");
    settings.is_windows = is_windows;
    settings.is_mac = is_mac;
    QCOMPARE(zelvo::version_file_url(settings), expected);
}

void TestVersions::latestVersion_data()
{
    QTest::addColumn<QString>("server");    // which server answers at the site base URL
    QTest::addColumn<QByteArray>("answer"); // raw answer for the version file; empty: none
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("offline");

    const QString trusted = QStringLiteral("trusted");
    const QString unavailable = QStringLiteral("Unavailable (offline)");
    // The check trims like load_version, and a 2xx with a version is online.
    QTest::newRow("version and line break")
        << trusted << TestServer::response(200, "2.0.1\n") << QStringLiteral("2.0.1") << false;
    // A blank body gives an empty version but still counts as online.
    QTest::newRow("blank body") << trusted << TestServer::response(200, " \r\n\t ") << QString()
                                << false;
    QTest::newRow("UTF-8 body") << trusted << TestServer::response(200, "2.0-\xce\xb2")
                                << QString::fromUtf8("2.0-\xce\xb2") << false;
    QTest::newRow("404") << trusted << TestServer::response(404, "2.0.1") << unavailable << true;
    // 304 is neither a success nor an error status, and it still counts as offline.
    QTest::newRow("status outside 2xx that is no error")
        << trusted << TestServer::response(304, "2.0.1") << unavailable << true;
    // A GET stays a GET whatever the redirect, so every kind is followed.
    for (const int status : {301, 302, 303, 307, 308})
        QTest::addRow("redirect %d", status)
            << trusted
            << TestServer::response(status, "", "Location: {https}/moved/current_version.txt\r\n")
            << QStringLiteral("3.0.0") << false;
    // The redirect leads to the plain server. It must not be followed, which connection_count
    // checks below.
    QTest::newRow("redirect to http refused")
        << trusted << TestServer::response(302, "", "Location: {http}/plain.txt\r\n") << unavailable
        << true;
    // 5 version bytes plus max_version_file_bytes minus 5 spaces fills the limit exactly and is
    // still accepted.
    QTest::newRow("body at the size limit")
        << trusted
        << TestServer::response(200, "2.0.1" + QByteArray(zelvo::max_version_file_bytes - 5, ' '))
        << QStringLiteral("2.0.1") << false;
    // One more space makes max_version_file_bytes plus 1 bytes, which turns the check offline.
    QTest::newRow("body one byte over the size limit")
        << trusted
        << TestServer::response(200, "2.0.1" + QByteArray(zelvo::max_version_file_bytes - 4, ' '))
        << unavailable << true;
    QTest::newRow("invalid UTF-8")
        << trusted << TestServer::response(200, "2.0\xff") << unavailable << true;
    QTest::newRow("UTF-8 cut short")
        << trusted << TestServer::response(200, "2.0\xe2\x82") << unavailable << true;
    // An empty answer registers nothing for the path (see below), so the site never replies.
    QTest::newRow("answer never comes") << trusted << QByteArray() << unavailable << true;
    QTest::newRow("handshake never comes")
        << QStringLiteral("silent") << QByteArray() << unavailable << true;
    QTest::newRow("certificate from an untrusted authority")
        << QStringLiteral("stranger") << TestServer::response(200, "2.0.1") << unavailable << true;
    QTest::newRow("certificate for another host")
        << QStringLiteral("wrong name") << TestServer::response(200, "2.0.1") << unavailable
        << true;
    QTest::newRow("connection refused")
        << QStringLiteral("closed") << TestServer::response(200, "2.0.1") << unavailable << true;
}

void TestVersions::latestVersion()
{
    QFETCH(QString, server);
    QFETCH(QByteArray, answer);
    QFETCH(QString, expected);
    QFETCH(bool, offline);

    // A plain-http server that would answer, so that following a downgrade would show.
    TestServer plain(TestServer::Kind::Http);
    // The target of the http redirect row. It serves a version that no row expects, so reaching it
    // would fail the comparison.
    plain.answer("/plain.txt", TestServer::response(200, "9.9.9"));
    QVERIFY(plain.start());

    const std::unique_ptr<TestServer> site = make_site(server, certificates);
    QVERIFY(site->start());
    // The base URLs are known only once the servers have started, so the placeholders are filled
    // in here.
    answer.replace("{https}", site->base_url().toUtf8())
        .replace("{http}", plain.base_url().toUtf8());
    if (!answer.isEmpty())
        site->answer(linux_path, answer);
    // Always registered; only the https redirect rows lead here.
    site->answer("/moved/current_version.txt", TestServer::response(200, "3.0.0\n"));

    zelvo::MenuSettings settings;
    settings.site_base_url = site->base_url();
    settings.extra_ca_certificates = {certificates.ca};
    // The site was started and is now closed, so the check meets a refused connection.
    if (server == QLatin1String("closed"))
        site->close();

    const zelvo::VersionCheck check = zelvo::get_latest_version(settings);
    QCOMPARE(check.latest_version, expected);
    QCOMPARE(check.offline, offline);
    // No row may reach plain http, not even through a redirect.
    QCOMPARE(plain.connection_count(), 0);
    // Only the trusted server gets as far as a request, which must be a GET for the platform path.
    if (server == QLatin1String("trusted")) {
        QVERIFY(!site->requests().isEmpty());
        QCOMPARE(site->requests().constFirst().method, QByteArray("GET"));
        QCOMPARE(site->requests().constFirst().target, linux_path);
    }
}

void TestVersions::slowOrHugeAnswer_data()
{
    QTest::addColumn<StreamedAnswer>("answer");
    QTest::addColumn<int>("overall_timeout_ms");
    QTest::addColumn<bool>("offline");

    const QByteArray version = "2.0.1";
    const auto head = [&version](const QByteArray &length_header) {
        return "HTTP/1.1 200 OK\r\n" + length_header + "Connection: close\r\n\r\n" + version;
    };
    const auto length = [&version](qint64 body_bytes) {
        return "Content-Length: " + QByteArray::number(body_bytes) + "\r\n";
    };
    using std::chrono::milliseconds;

    // Each byte comes well within the 2 s wait, but the whole takes longer than the limit: were
    // the limit not kept, the body would end after some 50 s and give the version.
    QTest::newRow("trickle past the overall limit")
        << StreamedAnswer{head(length(version.size() + 100)), " ", 100, milliseconds(500)} << 3000
        << true;
    // The whole takes longer than one wait, each piece coming well within it.
    QTest::newRow("trickle that ends in time")
        << StreamedAnswer{head(length(version.size() + 12)), " ", 12, milliseconds(250)} << 10000
        << false;
    // 32 MiB: with the limit on the body not kept, it would all be read and shown. The overall
    // limit is set far off so that it cannot be what stops the read.
    const QByteArray piece(64 * 1024, ' ');
    // 512 pieces of 65536 bytes make 33554432 bytes. The 600000 ms limit is ten minutes.
    QTest::newRow("huge body, length declared")
        << StreamedAnswer{head(length(version.size() + 512 * piece.size())), piece, 512, {}}
        << 600000 << true;
    // Without a Content-Length the body ends only when the connection closes, so only the body
    // size limit can stop the read.
    QTest::newRow("huge body, length not declared")
        << StreamedAnswer{head({}), piece, 512, {}} << 600000 << true;
}

// The window waits for the check, so no answer may keep it waiting beyond the overall limit or
// have its body read whole.
void TestVersions::slowOrHugeAnswer()
{
    QFETCH(StreamedAnswer, answer);
    QFETCH(int, overall_timeout_ms);
    QFETCH(bool, offline);

    TestServer site(TestServer::Kind::Https, certificates.server, certificates.server_key);
    QVERIFY(site.start());
    site.answer(linux_path, answer);
    zelvo::MenuSettings settings;
    settings.site_base_url = site.base_url();
    settings.extra_ca_certificates = {certificates.ca};
    // Each row sets its own limit, from 3 s to ten minutes.
    settings.overall_timeout = std::chrono::milliseconds(overall_timeout_ms);

    const zelvo::VersionCheck check = zelvo::get_latest_version(settings);
    QCOMPARE(check.offline, offline);
    QCOMPARE(check.latest_version,
             offline ? QStringLiteral("Unavailable (offline)") : QStringLiteral("2.0.1"));
    // The check gave up before the server had sent everything, or read it all.
    QTRY_COMPARE_WITH_TIMEOUT(site.streams_cut_short(), offline ? 1 : 0, 30000);
}

QTEST_GUILESS_MAIN(TestVersions)
#include "test_versions.moc"
