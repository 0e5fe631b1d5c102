/*
 * Checks, as plain values that need no Windows, how start flags are rewritten for a Windows child.
 * Each data row says whether the child is the updater or yt-dlp, gives the flags QProcess chose,
 * and gives the expected result. start_flags builds a WindowsStartFlags from a row and passes it
 * through updater_start_flags or tool_start_flags. In the updater rows only the no-window flag and
 * the use-show-window startup flag are removed. In both yt-dlp rows no-window, suspended,
 * use-show-window and SW hide are added.
 */
#include "process/windows_start.h"

#include <QTest>

// How Windows is told to start each kind of child, as pure values checked on any system.
class TestWindowsStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void start_flags_data();
    void start_flags();
};

void TestWindowsStart::start_flags_data()
{
    QTest::addColumn<bool>("updater"); // else yt-dlp, for a download or a probe
    QTest::addColumn<quint32>("creation_flags");
    QTest::addColumn<quint32>("startup_flags");
    QTest::addColumn<quint32>("expected_creation_flags");
    QTest::addColumn<quint32>("expected_startup_flags");
    QTest::addColumn<int>("expected_show_window");

    // Windows' values: CREATE_UNICODE_ENVIRONMENT, CREATE_NEW_CONSOLE, STARTF_USESTDHANDLES,
    // SW_SHOWNORMAL.
    const quint32 unicode_environment = 0x00000400;
    const quint32 new_console = 0x00000010;
    const quint32 std_handles = 0x00000100;
    const int show_normal = 1;
    // These three come from the code under test rather than being written out, so the rows follow
    // whatever values it defines.
    const quint32 no_window = zelvo::windows_create_no_window;
    const quint32 suspended = zelvo::windows_create_suspended;
    const quint32 show_window = zelvo::windows_startf_useshowwindow;
    QTest::newRow("updater started without a console: the hidden console goes, the rest stays")
        << true << (no_window | unicode_environment) << std_handles << unicode_environment
        << std_handles << show_normal;
    QTest::newRow("updater started from a console: nothing to take away")
        << true << unicode_environment << std_handles << unicode_environment << std_handles
        << show_normal;
    // Only no_window and show_window are removed here; new_console and std_handles come through
    // untouched.
    QTest::newRow("updater: a hidden window setting goes as well")
        << true << (no_window | new_console | unicode_environment) << (show_window | std_handles)
        << (new_console | unicode_environment) << std_handles << show_normal;
    QTest::newRow("yt-dlp: hidden, no console, suspended until it is in its job")
        << false << unicode_environment << std_handles
        << (unicode_environment | no_window | suspended) << (std_handles | show_window)
        << int(zelvo::windows_sw_hide);
    QTest::newRow("yt-dlp: a console QProcess chose already stays hidden")
        << false << (no_window | unicode_environment) << std_handles
        << (unicode_environment | no_window | suspended) << (std_handles | show_window)
        << int(zelvo::windows_sw_hide);
}

void TestWindowsStart::start_flags()
{
    QFETCH(bool, updater);
    QFETCH(quint32, creation_flags);
    QFETCH(quint32, startup_flags);
    QFETCH(quint32, expected_creation_flags);
    QFETCH(quint32, expected_startup_flags);
    QFETCH(int, expected_show_window);

    // What QProcess sets before the program's own choice is applied.
    const zelvo::WindowsStartFlags chosen{creation_flags, startup_flags, 1};
    const zelvo::WindowsStartFlags flags =
        updater ? zelvo::updater_start_flags(chosen) : zelvo::tool_start_flags(chosen);
    // The members are unsigned long, so the quint32 columns are cast first, because QCOMPARE wants
    // both sides of one type.
    QCOMPARE(flags.creation_flags, static_cast<unsigned long>(expected_creation_flags));
    QCOMPARE(flags.startup_flags, static_cast<unsigned long>(expected_startup_flags));
    QCOMPARE(int(flags.show_window), expected_show_window);
}

QTEST_GUILESS_MAIN(TestWindowsStart)
#include "test_windows_start.moc"
