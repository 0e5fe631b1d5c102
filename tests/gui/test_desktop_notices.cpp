// The desktop notices through a session bus of the test's own (a dbus-daemon it starts, with a
// configuration that activates no service), a stand-in notification service on it that records
// each call, and the launcher entry's signal read from that bus. The code under test finds the
// bus through DBUS_SESSION_BUS_ADDRESS, as a program in a desktop session does.

#include "gui/desktop_notices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace zelvo;

Q_DECLARE_METATYPE(zelvo::NoticeText)

namespace {

const QString APP_ID = QStringLiteral("app.zelvo.Test");
const QString APP_NAME = QStringLiteral("Zelvo Video Downloader");

DesktopNotices::Settings settings()
{
    return {APP_ID, APP_NAME, [] { return WId(0); }};
}

// A bus configuration that listens where the test says and starts no service on demand, so
// that no notification daemon of this machine takes part.
const char *const BUS_CONFIG = "<!DOCTYPE busconfig PUBLIC\n"
                               " \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig>\n"
                               "  <type>session</type>\n"
                               "  <listen>unix:path=%1</listen>\n"
                               "  <auth>EXTERNAL</auth>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow eavesdrop=\"true\"/>\n"
                               "    <allow own=\"*\"/>\n"
                               "  </policy>\n"
                               "</busconfig>\n";

struct NotifyCall {
    QString app_name;
    uint replaces_id;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout;
};

struct LauncherUpdate {
    QString path;
    QString app_uri;
    QVariantMap properties;
};

} // namespace

// Answers Notify as a notification service does, with ids from 41 up, and keeps each call.
class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<NotifyCall> calls;

public Q_SLOTS:
    uint Notify(const QString &app_name, uint replaces_id, const QString &app_icon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expire_timeout)
    {
        calls.append(
            {app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
        return 40 + uint(calls.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

// Answers ShowItems as a file manager does, and keeps each call.
class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &) { shown.append(uris); }
};

class TestDesktopNotices : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QList<LauncherUpdate> updates_;

    // A connection of the test's own to its bus, apart from the one the code under test makes.
    QDBusConnection test_bus(const QString &name)
    {
        return QDBusConnection::connectToBus(address_, name);
    }

    void start_bus_or_skip()
    {
        if (address_.isEmpty())
            QSKIP("dbus-daemon is not installed (Debian package dbus)");
    }

private Q_SLOTS:
    void launcher_update(const QString &app_uri, const QVariantMap &properties,
                         const QDBusMessage &message)
    {
        updates_.append({message.path(), app_uri, properties});
    }

    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return; // the bus tests skip; the texts are tested all the same
        const QString config_path = dir_.filePath(QStringLiteral("bus.conf"));
        QFile config(config_path);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QString::fromLatin1(BUS_CONFIG)
                         .arg(dir_.filePath(QStringLiteral("bus-socket")))
                         .toUtf8());
        config.close();
        daemon_.start(daemon, {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                               QStringLiteral("--config-file=") + config_path});
        QVERIFY2(daemon_.waitForStarted(), qPrintable(daemon_.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(daemon_.canReadLine() || daemon_.state() != QProcess::Running,
                                 10'000);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        QVERIFY2(!address_.isEmpty(), daemon_.readAllStandardError().constData());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());

        QDBusConnection listener = test_bus(QStringLiteral("listener"));
        QVERIFY2(listener.isConnected(), qPrintable(listener.lastError().message()));
        QVERIFY(listener.connect(QString(), QString(),
                                 QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                 QStringLiteral("Update"), this,
                                 SLOT(launcher_update(QString, QVariantMap, QDBusMessage))));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        if (daemon_.state() == QProcess::Running) {
            daemon_.terminate();
            daemon_.waitForFinished(5000);
        }
    }

    void init() { updates_.clear(); }

    void queue_finished_text_data()
    {
        QTest::addColumn<int>("downloaded");
        QTest::addColumn<int>("failed");
        QTest::addColumn<NoticeText>("expected");

        const QString finished = QStringLiteral("Downloads finished");
        const QString failed = QStringLiteral("Downloads failed");
        const QString why = QStringLiteral(" The status log in the window says why.");
        QTest::newRow("one downloaded")
            << 1 << 0 << NoticeText{finished, QStringLiteral("1 video downloaded."), false};
        QTest::newRow("several downloaded")
            << 3 << 0 << NoticeText{finished, QStringLiteral("3 videos downloaded."), false};
        QTest::newRow("some failed")
            << 3 << 1
            << NoticeText{finished, QStringLiteral("3 videos downloaded, 1 failed.") + why, false};
        QTest::newRow("one of each")
            << 1 << 1
            << NoticeText{finished, QStringLiteral("1 video downloaded, 1 failed.") + why, false};
        QTest::newRow("the only one failed")
            << 0 << 1
            << NoticeText{failed, QStringLiteral("The video could not be downloaded.") + why, true};
        QTest::newRow("all failed")
            << 0 << 4
            << NoticeText{failed, QStringLiteral("None of the 4 videos could be downloaded.") + why,
                          true};
        QTest::newRow("nothing at all")
            << 0 << 0 << NoticeText{finished, QStringLiteral("No video was downloaded."), false};
        QTest::newRow("a negative count counts as none")
            << -2 << 2
            << NoticeText{failed, QStringLiteral("None of the 2 videos could be downloaded.") + why,
                          true};
    }

    void queue_finished_text()
    {
        QFETCH(int, downloaded);
        QFETCH(int, failed);
        QFETCH(NoticeText, expected);
        const NoticeText text = zelvo::queue_finished_text(downloaded, failed);
        QCOMPARE(text.summary, expected.summary);
        QCOMPARE(text.body, expected.body);
        QCOMPARE(text.failure, expected.failure);
    }

    // One Notify call per queue end, with the program's name, its icon and desktop entry, the
    // texts, and the service's own time on screen; the next one replaces the last.
    void notification_reaches_the_service()
    {
        start_bus_or_skip();
        StandInNotifications service;
        QDBusConnection connection = test_bus(QStringLiteral("service"));
        QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                          &service, QDBusConnection::ExportAllSlots));
        QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
        const auto unregister = qScopeGuard([&] {
            connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        });

        DesktopNotices notices(settings());
        notices.notify_queue_finished(3, 1);
        QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 1, 10'000);
        const NotifyCall first = service.calls.at(0);
        QCOMPARE(first.app_name, APP_NAME);
        QCOMPARE(first.replaces_id, 0u);
        QCOMPARE(first.app_icon, APP_ID);
        QCOMPARE(first.summary, QStringLiteral("Downloads finished"));
        QCOMPARE(first.body, QStringLiteral("3 videos downloaded, 1 failed. The status log in "
                                            "the window says why."));
        QCOMPARE(first.actions, QStringList());
        QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(), APP_ID);
        QCOMPARE(first.hints.value(QStringLiteral("category")).toString(),
                 QStringLiteral("transfer.complete"));
        QCOMPARE(first.expire_timeout, -1);

        // The answer (41) has come back before the next queue ends.
        QTest::qWait(200);
        notices.notify_queue_finished(0, 2);
        QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 2, 10'000);
        const NotifyCall second = service.calls.at(1);
        QCOMPARE(second.replaces_id, 41u);
        QCOMPARE(second.summary, QStringLiteral("Downloads failed"));
        QCOMPARE(second.hints.value(QStringLiteral("category")).toString(),
                 QStringLiteral("transfer.error"));
        // A signal sent after them arrives after them, so that no third call is on its way.
        notices.set_urgent(true);
        QTRY_COMPARE_WITH_TIMEOUT(updates_.size(), 1, 10'000);
        QCOMPARE(service.calls.size(), 2);
    }

    // Each change of the progress or the attention request sends the whole state, for the
    // desktop entry's URI; the fraction is clamped to 0..1 and shown in whole percent; nothing
    // is sent when the shown state does not change.
    void launcher_entry_follows_the_queue()
    {
        start_bus_or_skip();
        DesktopNotices notices(settings());
        notices.set_queue_progress(0.25);
        notices.set_queue_progress(0.2504); // the same percent
        notices.set_queue_progress(0.5);
        notices.set_queue_progress(1.7);
        notices.set_queue_progress(-0.3);
        notices.set_queue_progress(std::nullopt);
        notices.set_queue_progress(std::nullopt);
        notices.set_urgent(true);
        notices.set_urgent(true);
        notices.set_queue_progress(std::numeric_limits<double>::quiet_NaN());
        notices.set_urgent(false);

        struct Shown {
            double progress;
            bool visible;
            bool urgent;
        };
        const QList<Shown> expected = {{0.25, true, false}, {0.5, true, false},  {1.0, true, false},
                                       {0.0, true, false},  {0.0, false, false}, {0.0, false, true},
                                       {0.0, false, false}};
        QTRY_COMPARE_WITH_TIMEOUT(updates_.size(), expected.size(), 10'000);
        // Nothing more is on its way: a last change arrives next.
        notices.set_queue_progress(0.75);
        QTRY_COMPARE_WITH_TIMEOUT(updates_.size(), expected.size() + 1, 10'000);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const LauncherUpdate &update = updates_.at(i);
            const QString at = QStringLiteral("update %1").arg(i);
            QVERIFY2(update.app_uri == QStringLiteral("application://app.zelvo.Test.desktop"),
                     qPrintable(at + u' ' + update.app_uri));
            QCOMPARE(update.path, QStringLiteral("/app/zelvo/Test"));
            const QVariantMap &p = update.properties;
            QCOMPARE(p.size(), 3);
            QVERIFY2(p.value(QStringLiteral("progress")).typeId() == QMetaType::Double,
                     qPrintable(at));
            QVERIFY2(qFuzzyCompare(1 + p.value(QStringLiteral("progress")).toDouble(),
                                   1 + expected[i].progress),
                     qPrintable(at));
            QVERIFY2(p.value(QStringLiteral("progress-visible")).toBool() == expected[i].visible,
                     qPrintable(at));
            QVERIFY2(p.value(QStringLiteral("urgent")).toBool() == expected[i].urgent,
                     qPrintable(at));
        }
    }

    // No notification service on the bus: the call is answered with an error, nothing is shown,
    // and what follows still goes out.
    void without_a_notification_service()
    {
        start_bus_or_skip();
        QDBusConnection check = test_bus(QStringLiteral("service"));
        QVERIFY(!check.interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.Notifications")));
        DesktopNotices notices(settings());
        notices.notify_queue_finished(2, 0);
        notices.set_queue_progress(0.5);
        QTRY_COMPARE_WITH_TIMEOUT(updates_.size(), 1, 10'000);
    }

    // A saved file shown in the file manager by its address; without a file manager on the bus,
    // or without a bus, the window's own way in runs instead, on the window's thread.
    void file_manager_shows_the_file()
    {
        start_bus_or_skip();
        const QString file = dir_.filePath(QStringLiteral("My video #1.mp4"));
        bool fell_back = false;
        const auto otherwise = [&fell_back] { fell_back = true; };
        {
            StandInFileManager manager;
            QDBusConnection connection = test_bus(QStringLiteral("file manager"));
            QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                              &manager, QDBusConnection::ExportAllSlots));
            QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.FileManager1")));
            const auto unregister = qScopeGuard([&] {
                connection.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
                connection.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
            });
            DesktopNotices notices(settings());
            notices.show_in_file_manager(file, otherwise);
            QTRY_COMPARE_WITH_TIMEOUT(manager.shown.size(), 1, 10'000);
            QCOMPARE(manager.shown.first(),
                     QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
            QTest::qWait(100);
            QVERIFY(!fell_back);
        }
        {
            DesktopNotices notices(settings());
            notices.show_in_file_manager(file, otherwise);
            QTRY_VERIFY_WITH_TIMEOUT(fell_back, 10'000);
        }
        fell_back = false;
        const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const auto restore = qScopeGuard([&] { qputenv("DBUS_SESSION_BUS_ADDRESS", before); });
        qputenv("DBUS_SESSION_BUS_ADDRESS", "nonsense");
        DesktopNotices notices(settings());
        notices.show_in_file_manager(file, otherwise);
        QTRY_VERIFY_WITH_TIMEOUT(fell_back, 10'000);
    }

    // Without a usable bus every call returns, nothing is sent and nothing fails; the notices
    // end with the window.
    void without_a_bus_data()
    {
        QTest::addColumn<QString>("address");
        const QString dead = dir_.filePath(QStringLiteral("closed-socket"));
        QTest::newRow("a socket nobody listens on") << QStringLiteral("unix:path=") + dead;
        QTest::newRow("no socket there")
            << QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("none"));
        QTest::newRow("not an address") << QStringLiteral("nonsense");
        QTest::newRow("no address, no runtime folder") << QString();
    }

    void without_a_bus()
    {
        QFETCH(QString, address);
        // A socket file whose socket is bound but does not listen: connecting is refused.
        const QByteArray dead = QFile::encodeName(dir_.filePath(QStringLiteral("closed-socket")));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        const auto close_socket = qScopeGuard([&] {
            ::close(fd);
            ::unlink(dead.constData());
        });
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        QVERIFY(size_t(dead.size()) < sizeof(where.sun_path));
        std::copy(dead.begin(), dead.end(), where.sun_path);
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&where), sizeof(where)) == 0);

        const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] {
            qputenv("DBUS_SESSION_BUS_ADDRESS", before);
            qputenv("XDG_RUNTIME_DIR", runtime);
        });
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        if (address.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        {
            DesktopNotices notices(settings());
            notices.set_queue_progress(0.5);
            notices.set_urgent(true);
            notices.notify_queue_finished(1, 1);
            notices.set_queue_progress(std::nullopt);
        }
        // Nothing reached the test's own bus either.
        if (!address_.isEmpty()) {
            QTest::qWait(100);
            QCOMPARE(updates_.size(), 0);
        }
    }

    // A bus that accepts the connection and never answers holds up none of the calls: they
    // return while the program is still waiting for the bus's greeting, which this thread, free
    // to run its own event loop, sees arrive. When the bus goes away, the notices end.
    void a_bus_that_never_answers()
    {
        QLocalServer silent;
        const QString path = dir_.filePath(QStringLiteral("silent-bus"));
        QVERIFY(silent.listen(path));
        const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const auto restore = qScopeGuard([&] { qputenv("DBUS_SESSION_BUS_ADDRESS", before); });
        qputenv("DBUS_SESSION_BUS_ADDRESS", (QStringLiteral("unix:path=") + path).toUtf8());

        auto notices = std::make_unique<DesktopNotices>(settings());
        notices->set_queue_progress(0.5);
        notices->notify_queue_finished(1, 0);
        notices->set_urgent(true);
        // The connection and the start of the authentication arrive only now.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10'000);
        QLocalSocket *client = silent.nextPendingConnection();
        QTRY_VERIFY_WITH_TIMEOUT(client->bytesAvailable() > 0, 10'000);
        QVERIFY(client->readAll().contains("AUTH"));
        QCOMPARE(client->state(), QLocalSocket::ConnectedState);
        client->abort();
        notices.reset();
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotices)
#include "test_desktop_notices.moc"
