/*
 * Checks that the system name and host kind are chosen from two flags, Windows and macOS, passed
 * in rather than read from the machine, so every branch runs on any host.
 */
#include "base/system.h"

#include <QTest>

using zelvo::HostSystem;

class TestSystem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The one place the system's name is worked out: the usage report sends it, and the start-up
    // flags are read from it.
    void names_data()
    {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("mac");
        QTest::addColumn<QString>("name");
        QTest::newRow("Windows") << true << false << QStringLiteral("Windows");
        QTest::newRow("macOS") << false << true << QStringLiteral("Darwin");
        // With neither flag set, every Unix-like system is reported as "Linux".
        QTest::newRow("Linux and other Unix-like systems")
            << false << false << QStringLiteral("Linux");
    }

    void names()
    {
        QFETCH(bool, windows);
        QFETCH(bool, mac);
        QFETCH(QString, name);
        QCOMPARE(zelvo::system_name(windows, mac), name);
    }

    void host_flags()
    {
        QCOMPARE(zelvo::detect_host_system(true, false), HostSystem::Windows);
        QCOMPARE(zelvo::detect_host_system(false, true), HostSystem::MacOS);
        const HostSystem unix_like = zelvo::detect_host_system(false, false);
        // With neither flag the exact Unix kind depends on the machine running the test, so either
        // Unix value passes.
        QVERIFY(unix_like == HostSystem::DebianLike || unix_like == HostSystem::OtherUnix);
    }
};

QTEST_GUILESS_MAIN(TestSystem)
#include "test_system.moc"
