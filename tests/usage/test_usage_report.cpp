/*
 * Tests the usage report: its JSON body, the config folder for each platform and the id file in
 * it, the POST to the site and its result, redirects, the overall time limit, the report started
 * in the background, and quitting during a report. Each test gets a new temporary HOME with
 * XDG_CONFIG_HOME and APPDATA unset, and a new HTTPS TestServer that answers the report path with
 * 200. The certificates are made once, and settings_for points the client at the server while
 * trusting the test authority. Two tests run helper programs, whose paths the build defines, as
 * child processes with HOME set to the temporary folder.
 */
#include "support/test_server.h"
#include "usage/usage_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>

using zelvo::test::ReceivedRequest;
using zelvo::test::StreamedAnswer;
using zelvo::test::TestCertificates;
using zelvo::test::TestServer;

namespace {

// The path the client posts the report to, and the one the server answers.
const QByteArray report_path = "/api/log_usage.php";
// A lowercase version-4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
const QRegularExpression
    uuid4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// The exact bytes the client must send, including the key order and the space after each colon and
// comma. Platform defaults to Linux because settings_for leaves both platform flags false.
QByteArray expected_body(const QByteArray &uuid_json, const QByteArray &platform = "Linux")
{
    return "{\"uuid\": \"" + uuid_json +
           "\", \"app_name\": \"Zelvo Video Downloader\", \"version\": \"1.0.0\", \"platform\": "
           "\"" +
           platform + "\"}";
}

// The id between the quotes of a received body, as sent (escaped).
QByteArray sent_uuid(const QByteArray &body)
{
    // Gives an empty array when the body lacks the prefix or the app_name key; the expected_body
    // comparison that follows then fails and shows the body.
    const QByteArray start = "{\"uuid\": \"";
    const qsizetype end = body.indexOf("\", \"app_name\"");
    return body.startsWith(start) && end >= 0 ? body.mid(start.size(), end - start.size())
                                              : QByteArray();
}

// nullopt tells a missing file apart from an empty one, which the "empty id file" row needs.
std::optional<QByteArray> read_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Truncate replaces whatever the file held before.
void write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestUsageReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void body_data();
    void body();
    void configDir_data();
    void configDir();
    void configDirThatCannotBeMadeStopsTheReport();
    void report_data();
    void report();
    void twoStarts_data();
    void twoStarts();
    void interruptedIdWriteLeavesNoFile_data();
    void interruptedIdWriteLeavesNoFile();
    void platform_data();
    void platform();
    void failedRequestKeepsTheNewId_data();
    void failedRequestKeepsTheNewId();
    void redirects_data();
    void redirects();
    void endlessRedirectsEndAtTheOverallLimit();
    void backgroundReport();
    void quitWhileReporting_data();
    void quitWhileReporting();

private:
    // Settings that reach the current server and trust the test authority.
    zelvo::UsageSettings settings_for(const TestServer &server) const;
    // Replaces the server; without an answer the report is never answered.
    void use_server(TestServer::Kind kind, const QSslCertificate &certificate, const QSslKey &key,
                    const std::optional<QByteArray> &answer);
    // Lives inside the per-test temporary folder, so every test starts with no config folder and
    // no id file.
    QString home() const { return temp->filePath(QStringLiteral("home")); }
    // Where the id lands when neither platform flag is set and XDG_CONFIG_HOME is unset, as init
    // leaves it.
    QString linux_id_file() const
    {
        return home() + QStringLiteral("/.config/zelvo_encoder/uuid.txt");
    }

    // Kept for the whole run, because the certificate files, ca.crt among them, must stay on disk
    // for the helper processes.
    QTemporaryDir certificate_dir;
    TestCertificates certificates;
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<TestServer> server;
    // The HOME of the test process, restored after each test.
    QByteArray saved_home;
};

// openssl runs once here, and every test reuses the certificates.
void TestUsageReport::initTestCase()
{
    QVERIFY(certificate_dir.isValid());
    const QString error = certificates.make(certificate_dir.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    saved_home = qgetenv("HOME");
}

// HOME is pointed at the empty home folder, and both override variables are cleared, so ids
// resolve to linux_id_file unless a test sets a variable itself.
void TestUsageReport::init()
{
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(temp->isValid());
    QVERIFY(QDir().mkpath(home()));
    qputenv("HOME", QFile::encodeName(home()));
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("APPDATA");
    use_server(TestServer::Kind::Https, certificates.server, certificates.server_key,
               TestServer::response(200, "ok"));
}

// The old server is destroyed, freeing its port. With no answer the request is recorded but never
// answered.
void TestUsageReport::use_server(TestServer::Kind kind, const QSslCertificate &certificate,
                                 const QSslKey &key, const std::optional<QByteArray> &answer)
{
    server = std::make_unique<TestServer>(kind, certificate, key);
    if (answer)
        server->answer(report_path, *answer);
    QVERIFY(server->start());
}

// Restores HOME and clears the two variables that tests may set, so the next test's init starts
// from the same state.
void TestUsageReport::cleanup()
{
    server.reset();
    qputenv("HOME", saved_home);
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("APPDATA");
    temp.reset();
}

zelvo::UsageSettings TestUsageReport::settings_for(const TestServer &server) const
{
    zelvo::UsageSettings settings;
    settings.site_base_url = server.base_url();
    settings.extra_ca_certificates = {certificates.ca};
    return settings;
}

void TestUsageReport::body_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")
                           << QStringLiteral("1.0.0") << QStringLiteral("Linux")
                           << QByteArray("{\"uuid\": \"0f8fad5b-d9cb-469f-a165-70867728950e\", "
                                         "\"app_name\": \"Zelvo Video Downloader\", "
                                         "\"version\": \"1.0.0\", \"platform\": \"Linux\"}");
    QTest::newRow("json escapes") << QString::fromUtf8("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f")
                                  << QStringLiteral("1.0.0") << QStringLiteral("Darwin")
                                  << expected_body("q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f",
                                                   "Darwin");
    QTest::newRow("non-ASCII in every field")
        << QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") // é € 😀
        << QString::fromUtf8("1.0-\xce\xb2")                         // β
        << QString::fromUtf8("\xef\xbf\xbf")                         // U+FFFF
        << QByteArray("{\"uuid\": \"\\u00e9\\u20ac\\ud83d\\ude00\", "
                      "\"app_name\": \"Zelvo Video Downloader\", "
                      "\"version\": \"1.0-\\u03b2\", \"platform\": \"\\uffff\"}");
}

void TestUsageReport::body()
{
    // usage_report_body only builds bytes; no server or file is involved.
    QFETCH(QString, uuid);
    QFETCH(QString, version);
    QFETCH(QString, platform);
    QFETCH(QByteArray, expected);
    QCOMPARE(
        zelvo::usage_report_body(uuid, QStringLiteral("Zelvo Video Downloader"), version, platform),
        expected);
}

// Rows use "{tmp}" because the temporary path is not known until the test runs. A variable that is
// set but empty counts as unset. A Windows run without APPDATA uses home/Zelvo_Encoder directly,
// and macOS ignores XDG_CONFIG_HOME.
void TestUsageReport::configDir_data()
{
    QTest::addColumn<bool>("is_windows");
    QTest::addColumn<bool>("is_mac");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<std::optional<QString>>("value"); // nothing: not set
    QTest::addColumn<QString>("expected");             // relative to the temporary folder

    const std::optional<QString> unset;
    const QString empty;
    QTest::newRow("linux, XDG_CONFIG_HOME set")
        << false << false << QStringLiteral("XDG_CONFIG_HOME")
        << std::optional(QStringLiteral("{tmp}/xdg")) << QStringLiteral("xdg/zelvo_encoder");
    QTest::newRow("linux, XDG_CONFIG_HOME not set")
        << false << false << QStringLiteral("XDG_CONFIG_HOME") << unset
        << QStringLiteral("home/.config/zelvo_encoder");
    QTest::newRow("linux, XDG_CONFIG_HOME empty")
        << false << false << QStringLiteral("XDG_CONFIG_HOME") << std::optional(empty)
        << QStringLiteral("home/.config/zelvo_encoder");
    QTest::newRow("windows, APPDATA set") << true << false << QStringLiteral("APPDATA")
                                          << std::optional(QStringLiteral("{tmp}/roaming"))
                                          << QStringLiteral("roaming/Zelvo_Encoder");
    QTest::newRow("windows, APPDATA not set") << true << false << QStringLiteral("APPDATA") << unset
                                              << QStringLiteral("home/Zelvo_Encoder");
    QTest::newRow("windows, APPDATA empty")
        << true << false << QStringLiteral("APPDATA") << std::optional(empty)
        << QStringLiteral("home/Zelvo_Encoder");
    QTest::newRow("mac ignores XDG_CONFIG_HOME")
        << false << true << QStringLiteral("XDG_CONFIG_HOME")
        << std::optional(QStringLiteral("{tmp}/xdg"))
        << QStringLiteral("home/Library/Application Support/Zelvo_Encoder");
}

void TestUsageReport::configDir()
{
    QFETCH(bool, is_windows);
    QFETCH(bool, is_mac);
    QFETCH(QString, variable);
    QFETCH(std::optional<QString>, value);
    QFETCH(QString, expected);

    // Rows with no value rely on init having cleared the variable.
    if (value)
        qputenv(variable.toLatin1(),
                QFile::encodeName(QString(*value).replace(QStringLiteral("{tmp}"), temp->path())));
    const QString folder = zelvo::get_config_dir(is_windows, is_mac);
    QCOMPARE(folder, temp->filePath(expected));
    // get_config_dir creates the folder as well as naming it.
    QVERIFY(QFileInfo(folder).isDir());
    // An existing folder is used as it is.
    QCOMPARE(zelvo::get_config_dir(is_windows, is_mac), folder);
}

// A plain file at home/.config makes the folder impossible to create. Both getters throw, while
// ping_usage is called with no handler, so it must catch the error itself and send nothing: zero
// connections.
void TestUsageReport::configDirThatCannotBeMadeStopsTheReport()
{
    write_file(home() + QStringLiteral("/.config"), "a file where the folder goes");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, zelvo::get_config_dir(false, false));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, zelvo::get_or_create_uuid(false, false));
    zelvo::ping_usage(QStringLiteral("Zelvo Video Downloader"), QStringLiteral("1.0.0"),
                      settings_for(*server));
    QCOMPARE(server->connection_count(), 0);
}

// A stored id is sent as it stands, with only the surrounding blanks trimmed. An empty file sends
// an empty id. Bytes that are not valid UTF-8 stop the report, and the file is left as it was.
void TestUsageReport::report_data()
{
    QTest::addColumn<std::optional<QByteArray>>("stored"); // nothing: no id file
    QTest::addColumn<std::optional<QByteArray>>("sent");   // escaped id; nothing: a new one
    QTest::addColumn<bool>("reported");

    const std::optional<QByteArray> none;
    QTest::newRow("first start") << none << none << true;
    QTest::newRow("id with a line break")
        << std::optional<QByteArray>("0f8fad5b-d9cb-469f-a165-70867728950e\n")
        << std::optional<QByteArray>("0f8fad5b-d9cb-469f-a165-70867728950e") << true;
    QTest::newRow("id kept whatever its form, blanks trimmed")
        << std::optional<QByteArray>(" \t another program's id \r\n")
        << std::optional<QByteArray>("another program's id") << true;
    QTest::newRow("empty id file")
        << std::optional<QByteArray>("") << std::optional<QByteArray>("") << true;
    QTest::newRow("non-ASCII id") << std::optional<QByteArray>("\xc3\xa9-\xf0\x9f\x98\x80\n") // é-😀
                                  << std::optional<QByteArray>("\\u00e9-\\ud83d\\ude00") << true;
    QTest::newRow("invalid UTF-8")
        << std::optional<QByteArray>("0f8fad5b\xff\xfe\n") << none << false;
    QTest::newRow("UTF-8 cut short")
        << std::optional<QByteArray>("0f8fad5b\xe2\x82") << none << false;
}

// With the default settings the id is read from linux_id_file.
void TestUsageReport::report()
{
    QFETCH(std::optional<QByteArray>, stored);
    QFETCH(std::optional<QByteArray>, sent);
    QFETCH(bool, reported);

    if (stored) {
        QVERIFY(QDir().mkpath(QFileInfo(linux_id_file()).path()));
        write_file(linux_id_file(), *stored);
    }
    const bool counted = zelvo::ping_usage(QStringLiteral("Zelvo Video Downloader"),
                                           QStringLiteral("1.0.0"), settings_for(*server));
    QCOMPARE(counted, reported);

    if (!reported) {
        // No connection at all, not merely no request, and the bad file is left untouched.
        QCOMPARE(server->connection_count(), 0);
        QCOMPARE(read_file(linux_id_file()), stored);
        return;
    }
    QCOMPARE(server->requests().size(), 1);
    const ReceivedRequest &request = server->requests().constFirst();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, report_path);
    // The body's bytes are rebuilt from the sent id, so any difference in layout or escaping fails
    // this comparison.
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    const QByteArray id = sent_uuid(request.body);
    QCOMPARE(request.body, expected_body(id));
    if (sent) {
        QCOMPARE(id, *sent);
        QCOMPARE(read_file(linux_id_file()), stored); // not rewritten
    } else {
        QVERIFY2(uuid4.match(QString::fromLatin1(id)).hasMatch(), id.constData());
        QCOMPARE(read_file(linux_id_file()), std::optional(id)); // 36 characters, no line end
    }
}

void TestUsageReport::twoStarts_data()
{
    QTest::addColumn<bool>("folder_in_the_way");
    QTest::newRow("id stored at the first start, sent again") << false;
    QTest::newRow("a folder named uuid.txt, a new id each start") << true;
}

// With a folder named uuid.txt the id cannot be stored, yet each report is still sent, each time
// with a new id.
void TestUsageReport::twoStarts()
{
    QFETCH(bool, folder_in_the_way);
    if (folder_in_the_way)
        QVERIFY(QDir().mkpath(linux_id_file()));

    // Two starts in one process; the second reads again the file the first wrote.
    for (int start = 0; start < 2; ++start)
        QVERIFY(zelvo::ping_usage(QStringLiteral("Zelvo Video Downloader"), QStringLiteral("1.0.0"),
                                  settings_for(*server)));

    QCOMPARE(server->requests().size(), 2);
    const QByteArray first = sent_uuid(server->requests().at(0).body);
    const QByteArray second = sent_uuid(server->requests().at(1).body);
    QVERIFY(uuid4.match(QString::fromLatin1(first)).hasMatch());
    QVERIFY(uuid4.match(QString::fromLatin1(second)).hasMatch());
    if (folder_in_the_way) {
        QVERIFY(first != second);
        QVERIFY(QFileInfo(linux_id_file()).isDir());
    } else {
        QCOMPARE(second, first);
        QCOMPARE(read_file(linux_id_file()), std::optional(first));
    }
    // No half-made id file left beside it.
    QCOMPARE(QFileInfo(linux_id_file())
                 .dir()
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("uuid.txt")});
}

void TestUsageReport::interruptedIdWriteLeavesNoFile_data()
{
    QTest::addColumn<int>("largest_file"); // bytes any file of the start may hold
    QTest::newRow("nothing can be written") << 0;
    QTest::newRow("the write stops part-way") << 10;
}

// A start whose id write fails (a full disk, a quota) must leave no empty or cut-off id behind,
// which every later start would read and send; the next start makes an id and keeps it.
void TestUsageReport::interruptedIdWriteLeavesNoFile()
{
    // Any file written during that start may hold at most largest_file bytes.
    QFETCH(int, largest_file);

    // The start runs as a separate helper program with the byte limit as its only argument; it
    // prints on stdout the id it used. HOME points at the temporary home and XDG_CONFIG_HOME is
    // removed, so the helper's id folder is linux_id_file's folder.
    QProcess start;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home());
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    start.setProcessEnvironment(environment);
    // The helper's stderr appears in the test output, while its stdout is kept for reading the id.
    start.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    start.start(QStringLiteral(ZELVO_UUID_WRITE_HELPER), {QString::number(largest_file)});
    QVERIFY(start.waitForFinished(60000));
    QCOMPARE(start.exitStatus(), QProcess::NormalExit);
    QCOMPARE(start.exitCode(), 0);
    const QString unstored = QString::fromLatin1(start.readAllStandardOutput());
    QVERIFY2(uuid4.match(unstored).hasMatch(), qPrintable(unstored)); // used for that start

    // The folder was made, but it holds nothing: no id file and no leftover temporary file.
    const QDir folder(QFileInfo(linux_id_file()).path());
    QVERIFY(folder.exists());
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());

    // A normal start now makes a different id, stores exactly its 36 characters, and the call
    // after it reads the same id back.
    const QString next = zelvo::get_or_create_uuid(false, false);
    QVERIFY2(uuid4.match(next).hasMatch(), qPrintable(next));
    QVERIFY(next != unstored);
    QCOMPARE(read_file(linux_id_file()), std::optional(next.toLatin1()));
    QCOMPARE(zelvo::get_or_create_uuid(false, false), next);
}

void TestUsageReport::platform_data()
{
    QTest::addColumn<bool>("is_windows");
    QTest::addColumn<bool>("is_mac");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QString>("id_file"); // relative to the temporary folder

    // Each row gets its platform name and the id location its flags choose: APPDATA for Windows,
    // XDG_CONFIG_HOME for Linux, and the Library folder under HOME for macOS.
    QTest::newRow("Windows") << true << false << QByteArray("Windows")
                             << QStringLiteral("roaming/Zelvo_Encoder/uuid.txt");
    QTest::newRow("macOS") << false << true << QByteArray("Darwin")
                           << QStringLiteral(
                                  "home/Library/Application Support/Zelvo_Encoder/uuid.txt");
    QTest::newRow("Linux") << false << false << QByteArray("Linux")
                           << QStringLiteral("xdg/zelvo_encoder/uuid.txt");
}

void TestUsageReport::platform()
{
    QFETCH(bool, is_windows);
    QFETCH(bool, is_mac);
    QFETCH(QByteArray, platform);
    QFETCH(QString, id_file);

    // Both variables are set in every row, so each row shows which one its platform reads.
    qputenv("APPDATA", QFile::encodeName(temp->filePath(QStringLiteral("roaming"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp->filePath(QStringLiteral("xdg"))));
    zelvo::UsageSettings settings = settings_for(*server);
    settings.is_windows = is_windows;
    settings.is_mac = is_mac;
    zelvo::ping_usage(QStringLiteral("Zelvo Video Downloader"), QStringLiteral("1.0.0"), settings);

    QCOMPARE(server->requests().size(), 1);
    const QByteArray body = server->requests().constFirst().body;
    const QByteArray id = sent_uuid(body);
    QCOMPARE(body, expected_body(id, platform));
    QCOMPARE(read_file(temp->filePath(id_file)), std::optional(id));
}

void TestUsageReport::failedRequestKeepsTheNewId_data()
{
    // request_arrives is true where the server records the POST (a 404, an answer that never
    // comes) and false where TLS refuses the certificate or nothing is listening.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("request_arrives");
    QTest::newRow("error status") << QStringLiteral("404") << true;
    QTest::newRow("answer never comes") << QStringLiteral("silent") << true;
    QTest::newRow("certificate not trusted") << QStringLiteral("stranger") << false;
    QTest::newRow("connection refused") << QStringLiteral("closed") << false;
}

void TestUsageReport::failedRequestKeepsTheNewId()
{
    QFETCH(QString, failure);
    QFETCH(bool, request_arrives);

    // "stranger" swaps in an untrusted server, "404" keeps the default server but changes its
    // answer, and "silent" swaps in a server with no answer, so the report has to give up by its
    // own time-out.
    if (failure == QLatin1String("stranger"))
        use_server(TestServer::Kind::Https, certificates.stranger, certificates.stranger_key,
                   TestServer::response(200, "ok"));
    else if (failure == QLatin1String("404"))
        server->answer(report_path, TestServer::response(404, "not here"));
    else if (failure == QLatin1String("silent"))
        use_server(TestServer::Kind::Https, certificates.server, certificates.server_key, {});
    // The settings are taken before close(), because serverPort returns 0 once the server stops
    // listening.
    zelvo::UsageSettings settings = settings_for(*server);
    if (failure == QLatin1String("closed"))
        server->close();

    QVERIFY(!zelvo::ping_usage(QStringLiteral("Zelvo Video Downloader"), QStringLiteral("1.0.0"),
                               settings));

    QCOMPARE(server->requests().size(), request_arrives ? 1 : 0);
    // In every row the new id is stored even though the report failed; where the POST arrived, it
    // carried that same id.
    const std::optional<QByteArray> stored = read_file(linux_id_file());
    QVERIFY(stored);
    QVERIFY(uuid4.match(QString::fromLatin1(*stored)).hasMatch());
    if (request_arrives)
        QCOMPARE(sent_uuid(server->requests().constFirst().body), *stored);
}

void TestUsageReport::redirects_data()
{
    // Column meanings, as the row comments explain. For example, {307, 302} gives two POSTs, to
    // the report path and /moved/1, and then stops, because following the 302 would drop the body.
    QTest::addColumn<QList<int>>("hops");   // the status of each redirect on the way
    QTest::addColumn<bool>("last_to_http"); // the last redirect leads to plain http
    QTest::addColumn<int>("requests");      // POSTs that reach the site
    QTest::addColumn<bool>("counted");

    using H = QList<int>;
    // The client would follow these with an empty GET, which is not the report.
    QTest::newRow("301") << H{301} << false << 1 << false;
    QTest::newRow("302") << H{302} << false << 1 << false;
    QTest::newRow("303") << H{303} << false << 1 << false;
    // These keep the method and the body.
    QTest::newRow("307") << H{307} << false << 2 << true;
    QTest::newRow("308") << H{308} << false << 2 << true;
    QTest::newRow("307, then 308") << H{307, 308} << false << 3 << true;
    QTest::newRow("307, then 302") << H{307, 302} << false << 2 << false;
    // A 307 whose Location points to plain http is not followed, so only the first POST arrives
    // and the plain server sees no connection.
    QTest::newRow("307 to plain http") << H{307} << true << 1 << false;
}

// The report counts as sent only when the POST with its body reaches the place that answers it.
void TestUsageReport::redirects()
{
    // Builds the chain report_path → /moved/1 → … → /moved/N: hop i answers with status hops[i]
    // and a Location pointing at /moved/(i+1). For {307, 308}: 307 to /moved/1, 308 to /moved/2,
    // then 200, which makes three POSTs.
    QFETCH(QList<int>, hops);
    QFETCH(bool, last_to_http);
    QFETCH(int, requests);
    QFETCH(bool, counted);

    // A plain-http server that would take the report, so that following a downgrade would show.
    TestServer plain(TestServer::Kind::Http);
    QVERIFY(plain.start());
    const QByteArray final_path = "/moved/" + QByteArray::number(hops.size());
    // The plain server answers the final path too, so a downgrade that was followed would succeed
    // and show up as counted.
    plain.answer(final_path, TestServer::response(200, "ok"));
    QByteArray from = report_path;
    for (qsizetype i = 0; i < hops.size(); ++i) {
        const QByteArray to = "/moved/" + QByteArray::number(i + 1);
        // Only the last hop can lead to plain http.
        const bool to_http = last_to_http && i + 1 == hops.size();
        const QByteArray base = (to_http ? plain.base_url() : server->base_url()).toUtf8();
        server->answer(from, TestServer::response(hops[i], "", "Location: " + base + to + "\r\n"));
        from = to;
    }
    // In rows that stay on HTTPS, this 200 is where the chain ends.
    server->answer(final_path, TestServer::response(200, "ok"));

    const bool sent = zelvo::ping_usage(QStringLiteral("Zelvo Video Downloader"),
                                        QStringLiteral("1.0.0"), settings_for(*server));

    QCOMPARE(sent, counted);
    QCOMPARE(plain.connection_count(), 0);
    // Qt sends a hop again on a new connection when the server's close of the last one overtakes
    // its answer (seen on a loaded machine); the site gets each hop in order, repeated or not.
    QList<ReceivedRequest> hops_taken;
    // Consecutive requests with the same target are merged, so a hop that was sent again counts
    // once.
    for (const ReceivedRequest &request : server->requests()) {
        if (hops_taken.isEmpty() || hops_taken.constLast().target != request.target)
            hops_taken.append(request);
    }
    QCOMPARE(hops_taken.size(), requests);
    // The first POST's body is the reference that every later hop must carry byte for byte.
    const QByteArray body = hops_taken.constFirst().body;
    QCOMPARE(body, expected_body(sent_uuid(body)));
    for (qsizetype i = 0; i < requests; ++i) {
        const ReceivedRequest &request = hops_taken.at(i);
        QCOMPARE(request.method, QByteArray("POST"));
        // Hop 0 goes to the report path, and hop i to /moved/i.
        QCOMPARE(request.target, i == 0 ? report_path : "/moved/" + QByteArray::number(i));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.body, body);
    }
}

// Each answer comes within the wait for it, but the site sends the report round for ever (up to
// the client's 50 redirects, some 50 s): the report ends at its overall limit instead.
void TestUsageReport::endlessRedirectsEndAtTheOverallLimit()
{
    // Between two addresses, as a redirect to the address itself is not followed.
    const auto redirect_to = [this](const QByteArray &path) {
        // Each 307 is sent one second after its request (an empty head, one piece, a 1 s
        // interval), so every single wait succeeds and only the overall limit can end the loop.
        const QByteArray answer = TestServer::response(
            307, "", "Location: " + server->base_url().toUtf8() + path + "\r\n");
        return StreamedAnswer{{}, answer, 1, std::chrono::seconds(1)};
    };
    server->answer(report_path, redirect_to("/elsewhere"));
    server->answer("/elsewhere", redirect_to(report_path));
    zelvo::UsageSettings settings = settings_for(*server);
    // With 3 s overall and 1 s per hop, only a few hops fit.
    settings.overall_timeout = std::chrono::seconds(3);

    QVERIFY(!zelvo::ping_usage(QStringLiteral("Zelvo Video Downloader"), QStringLiteral("1.0.0"),
                               settings));

    // At least two requests: the report went round at least once.
    QVERIFY(server->requests().size() >= 2); // it did go round
    for (const ReceivedRequest &request : server->requests())
        QCOMPARE(request.method, QByteArray("POST"));
    // Fewer than 51 requests: the report ended before the redirect limit of 50 was used up.
    QVERIFY2(server->requests().size() < 51,
             qPrintable(QString::number(server->requests().size())));
}

void TestUsageReport::backgroundReport()
{
    // start_usage_report returns before the report is sent. The server runs in this thread, so
    // QTRY_COMPARE_WITH_TIMEOUT must spin the event loop until the request arrives.
    zelvo::start_usage_report(QStringLiteral("Zelvo Video Downloader"), QStringLiteral("1.0.0"),
                              settings_for(*server));
    QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, 60000);
    const ReceivedRequest &request = server->requests().constFirst();
    QCOMPARE(request.target, report_path);
    QCOMPARE(request.body, expected_body(sent_uuid(request.body)));
}

void TestUsageReport::quitWhileReporting_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("at once") << QStringLiteral("at once");
    QTest::newRow("during the TLS handshake") << QStringLiteral("handshake");
    QTest::newRow("waiting for the answer") << QStringLiteral("answer");
}

// The program must end at once and cleanly whatever the report is doing; the helper gives the
// report an hour-long time-out, so waiting for it would never end.
void TestUsageReport::quitWhileReporting()
{
    QFETCH(QString, moment);

    // "handshake" uses SilentTcp, so TLS never begins. The other rows use HTTPS with no answer, so
    // the request arrives but the reply never does.
    if (moment == QLatin1String("handshake"))
        use_server(TestServer::Kind::SilentTcp, QSslCertificate(), QSslKey(), {});
    else
        use_server(TestServer::Kind::Https, certificates.server, certificates.server_key, {});

    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home());
    // The helper's id goes into the temporary folder.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), temp->filePath(QStringLiteral("xdg")));
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper gets the server's address and the authority's file path as its arguments.
    helper.start(QStringLiteral(ZELVO_USAGE_EXIT_HELPER),
                 {server->base_url(), certificates.ca_file});
    QVERIFY(helper.waitForStarted());

    // Waits until the report reaches the chosen stage; "at once" does not wait at all.
    if (moment == QLatin1String("handshake"))
        QTRY_COMPARE_WITH_TIMEOUT(server->connection_count(), 1, 60000);
    else if (moment == QLatin1String("answer"))
        QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 1, 60000);
    // Closing the helper's standard input is the only signal the test sends; the helper must then
    // exit within the wait below.
    helper.closeWriteChannel();

    QVERIFY2(helper.waitForFinished(60000), "the program waited for the report");
    // A normal exit with code 0: the helper ended on its own, without a crash.
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
}

// A QCoreApplication with no GUI; its event loop drives the server's sockets.
QTEST_GUILESS_MAIN(TestUsageReport)
#include "test_usage_report.moc"
