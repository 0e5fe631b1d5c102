/*
 * Builds the main menu on a fresh QMainWindow and checks its entries and the effect of choosing
 * each one. The version check inside create_main_menu is sent to a local HTTPS TestServer, and a
 * RecordingDesktop records message boxes and opened URLs in place of showing them. The test CA is
 * made once in initTestCase. init gives every test a new app folder holding installed version
 * 1.0.0, a new server, default settings and an empty desktop. A test then calls build with the
 * answer the server should give, finds actions by object name and triggers them.
 */
#include "menu/main_menu.h"
#include "support/recording_desktop.h"
#include "support/test_server.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using zelvo::test::RecordingDesktop;
using zelvo::test::StreamedAnswer;
using zelvo::test::TestCertificates;
using zelvo::test::TestServer;

namespace {

// The path that build registers the version-file answer under; the menu's check must request this
// path to see the answer.
const QByteArray linux_path = "/latest/zelvo_video_downloader/linux/current_version.txt";

// Overwrites the file whole. A failing QVERIFY or QCOMPARE returns only from this helper, not from
// the calling test.
void write_file(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Each entry as its label, a separator as "-", and a disabled entry marked with "(disabled) ".
QStringList entries(const QMenu *menu)
{
    // For example, a disabled action with the text "Current Version 1.0.0" comes out as
    // "(disabled) Current Version 1.0.0".
    QStringList shown;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            shown.append(QStringLiteral("-"));
        else
            shown.append((action->isEnabled() ? QString() : QStringLiteral("(disabled) ")) +
                         action->text());
    }
    return shown;
}

} // namespace

class TestMainMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void entries_data();
    void entries();
    void slowOrHugeAnswerIsOffline_data();
    void slowOrHugeAnswerIsOffline();
    void links_data();
    void links();
    void updateEntry_data();
    void updateEntry();
    void updateYtdlpEntry();
    void installedVersionIsReadBeforeTheCheck();
    void exitEndsTheEventLoop();

private:
    // Builds the menu on a fresh window; the site answers the version file with answer.
    QMenu *build(const QByteArray &answer);
    // Registers the answer before building, because create_main_menu runs the version check while
    // it builds the window's menu.
    QMenu *build(const StreamedAnswer &answer);
    // Looks the action up by object name anywhere under the window and gives nullptr when there is
    // none.
    QAction *entry(const char *name) const
    {
        return window->findChild<QAction *>(QLatin1String(name));
    }

    // The certificate folder lives for the whole run because the certificate files that every test
    // uses are written into it.
    QTemporaryDir certificate_dir;
    TestCertificates certificates;
    // These three are made again for each test in init and dropped in cleanup.
    std::unique_ptr<QTemporaryDir> app_dir;
    std::unique_ptr<TestServer> site;
    std::unique_ptr<QMainWindow> window;
    RecordingDesktop desktop;
    zelvo::MenuSettings settings;
    // Not owned here: it belongs to the window and is only cleared in cleanup.
    QMenuBar *bar = nullptr;
};

void TestMainMenu::initTestCase()
{
    QVERIFY(certificate_dir.isValid());
    const QString error = certificates.make(certificate_dir.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestMainMenu::init()
{
    // A new folder for each test, so the version file that installedVersionIsReadBeforeTheCheck
    // overwrites cannot reach later tests.
    app_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(app_dir->isValid());
    // The trailing line break must not show: the menu is expected to read "Current Version 1.0.0".
    write_file(app_dir->filePath(QStringLiteral("current_version.txt")), "1.0.0\n");
    site = std::make_unique<TestServer>(TestServer::Kind::Https, certificates.server,
                                        certificates.server_key);
    QVERIFY(site->start());
    // Resetting drops what an earlier test changed, such as overall_timeout or update_ytdlp.
    settings = {};
    settings.site_base_url = site->base_url();
    settings.app_dir = app_dir->path();
    // No updater beside this invocation path.
    settings.invocation_path = app_dir->filePath(QStringLiteral("zelvo_video_downloader"));
    // Lets the HTTPS check accept the server certificate, which the test CA signs.
    settings.extra_ca_certificates = {certificates.ca};
    desktop = {};
}

void TestMainMenu::cleanup()
{
    bar = nullptr;
    // The window goes first because it owns the bar and the menu. The server and the folder are
    // dropped after it.
    window.reset();
    site.reset();
    app_dir.reset();
}

QMenu *TestMainMenu::build(const QByteArray &answer)
{
    // The whole answer is sent at once, with no further streamed pieces and no delay.
    return build(StreamedAnswer{answer, {}, 0, {}});
}

QMenu *TestMainMenu::build(const StreamedAnswer &answer)
{
    site->answer(linux_path, answer);
    window = std::make_unique<QMainWindow>();
    bar = zelvo::create_main_menu(window.get(), settings, desktop);
    // Gives null unless the bar is the window's own menu bar and holds exactly one cascade that
    // has a submenu. QVERIFY(build(...)) therefore checks this layout as well.
    const QList<QAction *> cascades = bar->actions();
    if (bar != window->menuBar() || cascades.size() != 1 ||
        cascades.constFirst()->menu() == nullptr)
        return nullptr;
    return cascades.constFirst()->menu();
}

void TestMainMenu::entries_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("available");
    // A blank version body still counts as online. It leaves the available version empty and the
    // update entry plain.
    QTest::newRow("online") << TestServer::response(200, "2.1.0\n") << QStringLiteral("Update App")
                            << QStringLiteral("2.1.0");
    QTest::newRow("online, blank version")
        << TestServer::response(200, "  \n") << QStringLiteral("Update App") << QString();
    // A 404 is treated as offline even though its body holds a version.
    QTest::newRow("offline") << TestServer::response(404, "2.1.0")
                             << QStringLiteral("Update App (offline)")
                             << QStringLiteral("Unavailable (offline)");
}

void TestMainMenu::entries()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, update);
    QFETCH(QString, available);

    QMenu *menu = build(answer);
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("Menu"));
    QVERIFY(!menu->isTearOffEnabled());
    const QStringList expected{QStringLiteral("Help"),
                               QStringLiteral("-"),
                               QStringLiteral("About"),
                               QStringLiteral("-"),
                               QString::fromUtf8("Donate \xe2\x9d\xa4\xef\xb8\x8f"),
                               QStringLiteral("-"),
                               update,
                               QStringLiteral("Update yt-dlp"),
                               QStringLiteral("-"),
                               QStringLiteral("(disabled) Current Version 1.0.0"),
                               QStringLiteral("(disabled) Available Version ") + available,
                               QStringLiteral("-"),
                               QStringLiteral("Exit")};
    // The leading :: reaches the helper in the anonymous namespace, which the member slot of the
    // same name hides.
    QCOMPARE(::entries(menu), expected);
    // Building alone shows no box and opens no URL.
    QVERIFY(desktop.boxes.isEmpty());
    QVERIFY(desktop.urls.isEmpty());
}

void TestMainMenu::slowOrHugeAnswerIsOffline_data()
{
    QTest::addColumn<StreamedAnswer>("answer");
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("available");

    // The head ends after a single CRLF. The length lambda adds the blank line, and the huge body
    // row adds it without a Content-Length.
    const QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    const auto length = [](qint64 body_bytes) {
        return "Content-Length: " + QByteArray::number(body_bytes) + "\r\n\r\n";
    };
    // Would end after some 50 s with the version, were the overall limit not kept.
    QTest::newRow("trickle") << StreamedAnswer{head + length(105) + "2.1.0", " ", 100,
                                               std::chrono::milliseconds(500)}
                             << QStringLiteral("Update App (offline)")
                             << QStringLiteral("Unavailable (offline)");
    // 512 pieces of 64 KiB make 32 MiB with no declared length.
    QTest::newRow("huge body")
        << StreamedAnswer{head + "\r\n2.1.0", QByteArray(64 * 1024, ' '), 512, {}}
        << QStringLiteral("Update App (offline)") << QStringLiteral("Unavailable (offline)");
    // 5 plus 6 pieces makes 11 bytes. At 100 ms a piece this takes about 0.6 s, within the 3 s
    // limit, so the site counts as online.
    QTest::newRow("answer in time")
        << StreamedAnswer{head + length(11) + "2.1.0", " ", 6, std::chrono::milliseconds(100)}
        << QStringLiteral("Update App") << QStringLiteral("2.1.0");
}

// The window is built once the check has ended, whatever the site does.
void TestMainMenu::slowOrHugeAnswerIsOffline()
{
    QFETCH(StreamedAnswer, answer);
    QFETCH(QString, update);
    QFETCH(QString, available);

    // Short, so the trickle row turns offline within seconds.
    settings.overall_timeout = std::chrono::seconds(3);
    QVERIFY(build(answer));
    QCOMPARE(entry("menu_update")->text(), update);
    QCOMPARE(entry("menu_available_version")->text(),
             QStringLiteral("Available Version ") + available);
}

void TestMainMenu::links_data()
{
    QTest::addColumn<bool>("browser_opens");
    QTest::newRow("the browser opens: nothing else is shown") << true;
    QTest::newRow("no browser: each address is shown to copy") << false;
}

void TestMainMenu::links()
{
    QFETCH(bool, browser_opens);
    desktop.browser_opens = browser_opens;
    QVERIFY(build(TestServer::response(200, "2.1.0")));
    // The triggers run in this order, so the recorded URLs must match the order of the addresses
    // below.
    entry("menu_help")->trigger();
    entry("menu_about")->trigger();
    entry("menu_donate")->trigger();
    const QString base = site->base_url();
    const QStringList addresses = {base + QStringLiteral("/help/"),
                                   base + QStringLiteral("/about/"),
                                   base + QStringLiteral("/donate/")};
    QCOMPARE(desktop.urls,
             (QList<QUrl>{QUrl(addresses[0]), QUrl(addresses[1]), QUrl(addresses[2])}));
    if (browser_opens) {
        QVERIFY(desktop.boxes.isEmpty());
        return;
    }
    // With no browser, each link gives exactly one copyable box, in the same order as the URLs.
    QCOMPARE(desktop.boxes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(desktop.boxes[i].kind, QStringLiteral("copyable"));
        QCOMPARE(desktop.boxes[i].title, QStringLiteral("Link Not Opened"));
        QCOMPARE(desktop.boxes[i].text,
                 QStringLiteral("Could not open your web browser.\nTo visit the page, copy this "
                                "address into a browser:\n") +
                     addresses[i]);
    }
}

void TestMainMenu::updateEntry_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // Online, the entry looks for the updater beside the invocation path. init placed nothing
    // there, so an error box names the updater's full path.
    QTest::newRow("online: the updater is looked for")
        << TestServer::response(200, "1.0.0") << QStringLiteral("error")
        << QStringLiteral("Updater Not Found")
        << QStringLiteral("Updater not found at:\n{app}/Zelvo_Video_Downloader_Updater");
    // A 500 makes the check offline, so the entry only shows this info box.
    QTest::newRow("offline: nothing is started")
        << TestServer::response(500, "") << QStringLiteral("info") << QStringLiteral("Offline")
        << QStringLiteral("Server is currently unavailable.\nUpdate is disabled in offline mode.");
}

void TestMainMenu::updateEntry()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);

    QVERIFY(build(answer));
    entry("menu_update")->trigger();
    QCOMPARE(desktop.boxes.size(), 1);
    QCOMPARE(desktop.boxes.constFirst().kind, kind);
    QCOMPARE(desktop.boxes.constFirst().title, title);
    // {app} stands for the test's app folder, whose path is known only at run time.
    QCOMPARE(desktop.boxes.constFirst().text,
             text.replace(QStringLiteral("{app}"), app_dir->path()));
    QVERIFY(desktop.urls.isEmpty());
}

// "Update yt-dlp" hands over to the window, online or offline, and does nothing of its own; the
// updater entry beside it keeps its action.
void TestMainMenu::updateYtdlpEntry()
{
    int calls = 0;
    // Counts the calls the menu passes on to the window.
    settings.update_ytdlp = [&calls] { ++calls; };
    // One online and one offline answer. The entry must behave the same in both.
    for (const QByteArray &answer :
         {TestServer::response(200, "2.1.0"), TestServer::response(500, "")}) {
        calls = 0;
        // The desktop is cleared on each round, so the single box expected after the update entry
        // belongs to that round.
        desktop = {};
        QVERIFY(build(answer));
        QAction *update_ytdlp = entry("menu_update_ytdlp");
        QVERIFY(update_ytdlp);
        QVERIFY(update_ytdlp->isEnabled());
        update_ytdlp->trigger();
        update_ytdlp->trigger();
        QCOMPARE(calls, 2);
        QVERIFY(desktop.boxes.isEmpty());
        // The updater entry shows its own box (an error online, info offline) and does not call
        // update_ytdlp.
        entry("menu_update")->trigger();
        QCOMPARE(calls, 2);
        QCOMPARE(desktop.boxes.size(), 1);
    }
    // Without a window behind it, the entry is there and does nothing.
    settings.update_ytdlp = {};
    desktop = {};
    QVERIFY(build(TestServer::response(200, "2.1.0")));
    entry("menu_update_ytdlp")->trigger();
    QVERIFY(desktop.boxes.isEmpty());
}

void TestMainMenu::installedVersionIsReadBeforeTheCheck()
{
    const QString version_file = app_dir->filePath(QStringLiteral("current_version.txt"));
    // The installed version file is rewritten while the server handles the request. The menu still
    // shows 1.0.0, so the file was read before the request went out.
    site->on_request = [&version_file](const zelvo::test::ReceivedRequest &) {
        write_file(version_file, "changed during the check");
    };
    QVERIFY(build(TestServer::response(200, "2.1.0")));
    // Exactly one request: the check is not repeated.
    QCOMPARE(site->requests().size(), 1);
    QCOMPARE(entry("menu_current_version")->text(), QStringLiteral("Current Version 1.0.0"));
}

void TestMainMenu::exitEndsTheEventLoop()
{
    QVERIFY(build(TestServer::response(200, "2.1.0")));
    // Posted with a 0 ms timer, so Exit runs only after exec below has started the event loop.
    QTimer::singleShot(0, entry("menu_exit"), &QAction::trigger);
    // Only a guard, so that a broken Exit fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    // Exit code 99 marks the guard firing, so the comparison with 0 tells a working Exit from a
    // timeout.
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    guard.start(60000);
    QCOMPARE(QCoreApplication::exec(), 0);
}

QTEST_MAIN(TestMainMenu)
#include "test_main_menu.moc"
