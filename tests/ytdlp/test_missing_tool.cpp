/*
 * Checks the one-paragraph help text that missing_tool_text builds when yt-dlp or FFmpeg cannot be
 * found, for each host system and for whether the menu can fetch yt-dlp. paragraphs_data gives
 * each row a tool, a system, a program folder and the menu flag. Each row also lists phrases the
 * text must contain and phrases that would point the user to another system's steps. paragraphs
 * adds the closing sentence the row's case calls for, then checks every phrase, the final period
 * and the absence of line breaks.
 */
#include "ytdlp/missing_tool.h"

#include <QTest>

using zelvo::HostSystem;
using zelvo::MissingTool;

// Both enums are registered with Qt's meta-type system so that QTest::addColumn and QFETCH can
// carry them as typed data columns.
Q_DECLARE_METATYPE(HostSystem)
Q_DECLARE_METATYPE(MissingTool)

class TestMissingTool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What each paragraph must say, and what would send the user the wrong way.
    void paragraphs_data()
    {
        QTest::addColumn<MissingTool>("tool");
        QTest::addColumn<HostSystem>("system");
        QTest::addColumn<QString>("app_dir");
        // Menu → Update yt-dlp can fetch yt-dlp for this system.
        QTest::addColumn<bool>("menu");
        // says holds substrings that must appear in the text; never_says holds substrings whose
        // presence would mislead, such as a .exe name on Linux or package advice on Windows.
        QTest::addColumn<QStringList>("says");
        QTest::addColumn<QStringList>("never_says");
        // The rows expect these folders quoted verbatim in the text, so any change in how app_dir
        // is formatted, such as separators or a trailing slash, fails here.
        const QString linux_dir = QStringLiteral("/usr/lib/zelvo-video-downloader");
        const QString windows_dir = QStringLiteral("C:\\Program Files\\Zelvo Video Downloader");
        const QString mac_dir = QStringLiteral("/Applications/Zelvo.app/Contents/MacOS");
        // Turns a brace list of UTF-8 literals into a QStringList so each row can write its
        // phrases inline; fromUtf8 keeps multibyte characters intact.
        const auto list = [](std::initializer_list<const char *> texts) {
            QStringList out;
            for (const char *text : texts)
                out.append(QString::fromUtf8(text));
            return out;
        };
        // Debian-like rows expect the search order (the program's folder, then the search path)
        // and the package name. yt-dlp rows also expect the release page and the name the
        // downloaded file must be saved under.
        QTest::newRow("yt-dlp, debian")
            << MissingTool::Ytdlp << HostSystem::DebianLike << linux_dir << false
            << list({"/usr/lib/zelvo-video-downloader, and then on the search path",
                     "package \"yt-dlp\"", "github.com/yt-dlp/yt-dlp/releases", "as \"yt-dlp\""})
            << list({".exe", "Homebrew", "ffmpeg"});
        QTest::newRow("ffmpeg, debian")
            << MissingTool::Ffmpeg << HostSystem::DebianLike << linux_dir << false
            << list({"FFmpeg in its own folder, /usr/lib/zelvo-video-downloader, and then on the "
                     "search path",
                     "package \"ffmpeg\""})
            << list({"yt-dlp", ".exe", "Homebrew"});
        // Other Unix rows expect the general "software sources" wording and must name no package,
        // since a package name is only expected for Debian-like systems.
        QTest::newRow("yt-dlp, other linux")
            << MissingTool::Ytdlp << HostSystem::OtherUnix << linux_dir << false
            << list({"then on the search path", "software sources",
                     "github.com/yt-dlp/yt-dlp/releases"})
            << list({"package \"", ".exe", "Homebrew"});
        QTest::newRow("ffmpeg, other linux")
            << MissingTool::Ffmpeg << HostSystem::OtherUnix << linux_dir << false
            << list({"then on the search path", "FFmpeg from your system's software sources"})
            << list({"yt-dlp", "package \""});
        // macOS rows expect the Homebrew command and, for yt-dlp, the release file's name together
        // with the name to save it as.
        QTest::newRow("yt-dlp, macos")
            << MissingTool::Ytdlp << HostSystem::MacOS << mac_dir << false
            << list({"/Applications/Zelvo.app/Contents/MacOS, and then on the search path",
                     "brew install yt-dlp", "\"yt-dlp_macos\"", "as \"yt-dlp\""})
            << list({".exe", "package \""});
        QTest::newRow("ffmpeg, macos")
            << MissingTool::Ffmpeg << HostSystem::MacOS << mac_dir << false
            << list({"then on the search path", "brew install ffmpeg"}) << list({"yt-dlp", ".exe"});
        // Windows takes the tools from the program's folder alone.
        QTest::newRow("yt-dlp, windows")
            << MissingTool::Ytdlp << HostSystem::Windows << windows_dir << false
            << list({"yt-dlp.exe only in its own folder, C:\\Program Files\\Zelvo Video "
                     "Downloader.",
                     "github.com/yt-dlp/yt-dlp/releases"})
            << list({"search path", "package", "Homebrew", "executable"});
        QTest::newRow("ffmpeg, windows")
            << MissingTool::Ffmpeg << HostSystem::Windows << windows_dir << false
            << list({"ffmpeg.exe only in its own folder, C:\\Program Files\\Zelvo Video "
                     "Downloader.",
                     "ffmpeg.org"})
            << list({"search path", "package", "yt-dlp"});

        // Where the program can fetch yt-dlp itself, the menu entry is the one step; FFmpeg's
        // box stays as it was.
        const char *fetch = "Choose Menu \xe2\x86\x92 Update yt-dlp, then try again.";
        // With the menu flag, yt-dlp's text adds a middle place to the search, the copy the
        // program keeps itself, and offers the fetch sentence as the only step; package, release
        // page and terminal advice must vanish.
        QTest::newRow("yt-dlp, debian, menu")
            << MissingTool::Ytdlp << HostSystem::DebianLike << linux_dir << true
            << list({"yt-dlp in its own folder, /usr/lib/zelvo-video-downloader, then for the copy "
                     "of yt-dlp it keeps itself, and then on the search path.",
                     fetch})
            << list({"package", "github.com", "terminal", ".exe"});
        QTest::newRow("yt-dlp, macos, menu")
            << MissingTool::Ytdlp << HostSystem::MacOS << mac_dir << true
            << list({"then on the search path", fetch}) << list({"brew", "github.com", ".exe"});
        // On Windows the search with the menu covers the program's folder and the kept copy, and
        // still no search path.
        QTest::newRow("yt-dlp, windows, menu")
            << MissingTool::Ytdlp << HostSystem::Windows << windows_dir << true
            << list({"yt-dlp.exe in its own folder, C:\\Program Files\\Zelvo Video Downloader, "
                     "and then for the copy of yt-dlp it keeps itself.",
                     fetch})
            << list({"search path", "github.com", "package"});
        // The menu flag changes nothing for FFmpeg: the Debian package advice stays and no Menu
        // sentence may appear.
        QTest::newRow("ffmpeg, debian, menu")
            << MissingTool::Ffmpeg << HostSystem::DebianLike << linux_dir << true
            << list({"package \"ffmpeg\""}) << list({"yt-dlp", "Menu"});
    }

    void paragraphs()
    {
        QFETCH(MissingTool, tool);
        QFETCH(HostSystem, system);
        QFETCH(QString, app_dir);
        QFETCH(bool, menu);
        QFETCH(QStringList, says);
        QFETCH(QStringList, never_says);
        // The program looks again at every Start.
        if (menu && tool == MissingTool::Ytdlp)
            says.append(QStringLiteral("The program need not be restarted."));
        else
            says.append(
                QStringLiteral("press Start Queue again; the program need not be restarted."));
        // Each failure message prints the phrase, then " | ", then the whole text, so the wrong
        // wording can be read straight from the test log.
        const QString text = zelvo::missing_tool_text(tool, system, app_dir, menu);
        for (const QString &part : says)
            QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" | ") + text));
        for (const QString &part : never_says)
            QVERIFY2(!text.contains(part), qPrintable(part + QStringLiteral(" | ") + text));
        // Every row must also come out as a single line that ends in a period.
        QVERIFY2(text.endsWith(QLatin1Char('.')), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1Char('\n')), qPrintable(text));
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestMissingTool)
#include "test_missing_tool.moc"
