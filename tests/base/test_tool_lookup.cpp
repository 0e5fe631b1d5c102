/*
 * Tests how external tools are found: tool_location for a tool beside the program, resolve_tool
 * for a given path or a bare name on the search path, and look_up_ytdlp and locate_tools for the
 * order between the file beside the program, the program's own copy and a bare-name fallback. Each
 * row lays out files, folders and links in a fresh temporary folder through make_entries, then
 * compares the result with paths built from that same folder. The resolve_tool slot also replaces
 * PATH and the current folder, and guards put both back when the slot returns. Slots that depend
 * on permission bits and links skip on Windows; the Windows naming rule is driven by a flag
 * instead.
 */
#include "base/tool_lookup.h"
#include "base/ytdlp_own_copy.h"
#include "support/file_entries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zelvo;
using zelvo_test::CurrentDirGuard;
using zelvo_test::EnvGuard;
using namespace Qt::StringLiterals;

namespace {
// Stands for "no tool" so an optional result can be compared as one string through value_or; no
// row's path looks like it.
const QString ABSENT = QStringLiteral("<absent>");
} // namespace

class TestToolLookup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void tool_location_data();
    void tool_location();
    void tool_location_on_windows_data();
    void tool_location_on_windows();
    void resolve_tool_data();
    void resolve_tool();
    void ytdlp_lookup_order_data();
    void ytdlp_lookup_order();

private:
    // Resolves a relative name inside the current temporary folder; only usable between init and
    // cleanup.
    QString path(const QString &relative) const { return dir_->filePath(relative); }
    bool make_entries(const QStringList &entries)
    {
        return zelvo_test::make_entries(QDir(dir_->path()), entries);
    }

    // Made in init and deleted in cleanup, so each row starts from an empty folder.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestToolLookup::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestToolLookup::cleanup()
{
    dir_.reset();
}

void TestToolLookup::tool_location_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("bare_name");
    // True when the row expects app_dir joined with the name, false when it expects the bare name
    // back.
    QTest::addColumn<bool>("full_path");

    const QString ytdlp = QStringLiteral("yt-dlp");
    const QString ffmpeg = QStringLiteral("ffmpeg");
    // Only an executable regular file, or a link that resolves to one, counts; a missing name, a
    // plain file, a folder or a dangling link all give the bare name.
    QTest::newRow("missing") << QStringList() << ytdlp << false;
    QTest::newRow("executable file")
        << QStringList{QStringLiteral("app/yt-dlp=exe")} << ytdlp << true;
    QTest::newRow("not executable")
        << QStringList{QStringLiteral("app/yt-dlp=plain")} << ytdlp << false;
    QTest::newRow("folder") << QStringList{QStringLiteral("app/yt-dlp=dir")} << ytdlp << false;
    QTest::newRow("link to an executable file")
        << QStringList{QStringLiteral("app/ffmpeg=link-exe")} << ffmpeg << true;
    QTest::newRow("link to a file that is not executable")
        << QStringList{QStringLiteral("app/ffmpeg=link-plain")} << ffmpeg << false;
    QTest::newRow("link to a folder")
        << QStringList{QStringLiteral("app/ffmpeg=link-dir")} << ffmpeg << false;
    QTest::newRow("dangling link")
        << QStringList{QStringLiteral("app/ffmpeg=dangling")} << ffmpeg << false;
    // A tool's presence says nothing about another: with only yt-dlp beside the program, ffmpeg
    // still comes back bare.
    QTest::newRow("yt-dlp present, ffmpeg not")
        << QStringList{QStringLiteral("app/yt-dlp=exe")} << ffmpeg << false;
    QTest::newRow("each tool decided on its own")
        << QStringList{QStringLiteral("app/yt-dlp=exe"), QStringLiteral("app/ffmpeg=exe")} << ffmpeg
        << true;
}

void TestToolLookup::tool_location()
{
#ifdef Q_OS_WIN
    // QSKIP ends the slot here, so nothing below runs on Windows.
    QSKIP("execute permission and links are tested outside Windows");
#endif
    QFETCH(QStringList, entries);
    QFETCH(QString, bare_name);
    QFETCH(bool, full_path);
    QVERIFY(QDir().mkpath(path(QStringLiteral("app"))));
    QVERIFY(make_entries(entries));

    const QString app_dir = path(QStringLiteral("app"));
    // The link's own path, never its target.
    const QString expected = full_path ? app_dir + QLatin1Char('/') + bare_name : bare_name;
    // With windows false no ".exe" is added and the joiner is '/'.
    QCOMPARE(zelvo::tool_location(app_dir, bare_name, false), expected);
}

void TestToolLookup::tool_location_on_windows_data()
{
    QTest::addColumn<QString>("app_dir");
    QTest::addColumn<QString>("bare_name");
    QTest::addColumn<QString>("expected");

    // Under Windows rules the full ".exe" path is expected even when nothing exists, and a
    // trailing backslash is not doubled.
    QTest::newRow("nothing is there")
        << QStringLiteral("C:\\Program Files\\Zelvo") << QStringLiteral("yt-dlp")
        << QStringLiteral("C:\\Program Files\\Zelvo\\yt-dlp.exe");
    QTest::newRow("trailing backslash") << QStringLiteral("C:\\Zelvo\\") << QStringLiteral("ffmpeg")
                                        << QStringLiteral("C:\\Zelvo\\ffmpeg.exe");
}

void TestToolLookup::tool_location_on_windows()
{
    QFETCH(QString, app_dir);
    QFETCH(QString, bare_name);
    QFETCH(QString, expected);
    QCOMPARE(zelvo::tool_location(app_dir, bare_name, true), expected);

    // An existing folder with nothing executable in it changes nothing either.
    QVERIFY(zelvo_test::make_entry(path(QStringLiteral("app/yt-dlp.exe")), QStringLiteral("dir")));
    // The expected string joins with a backslash, so the separator follows the windows flag and
    // not the host.
    QCOMPARE(zelvo::tool_location(path(QStringLiteral("app")), QStringLiteral("yt-dlp"), true),
             path(QStringLiteral("app")) + QStringLiteral("\\yt-dlp.exe"));
}

void TestToolLookup::resolve_tool_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("location"); // relative to the temporary folder when it holds a "/"
    QTest::addColumn<QString>("expected"); // likewise; ABSENT for no tool

    QTest::newRow("missing path") << QStringList() << QStringLiteral("tools/yt-dlp") << ABSENT;
    QTest::newRow("folder path") << QStringList{QStringLiteral("tools/yt-dlp=dir")}
                                 << QStringLiteral("tools/yt-dlp") << ABSENT;
    // When given as a path, a file counts without execute permission; only search-path matches
    // must be executable, as the later row shows.
    QTest::newRow("non-executable file is present by path")
        << QStringList{QStringLiteral("tools/yt-dlp=plain")} << QStringLiteral("tools/yt-dlp")
        << QStringLiteral("tools/yt-dlp");
    QTest::newRow("executable file")
        << QStringList{QStringLiteral("tools/yt-dlp=exe")} << QStringLiteral("tools/yt-dlp")
        << QStringLiteral("tools/yt-dlp");
    QTest::newRow("link to a file keeps the link's path")
        << QStringList{QStringLiteral("tools/yt-dlp=link-plain")} << QStringLiteral("tools/yt-dlp")
        << QStringLiteral("tools/yt-dlp");
    QTest::newRow("dangling link") << QStringList{QStringLiteral("tools/yt-dlp=dangling")}
                                   << QStringLiteral("tools/yt-dlp") << ABSENT;
    // An empty location finds nothing rather than searching for an empty name.
    QTest::newRow("empty location") << QStringList() << QString() << ABSENT;
    QTest::newRow("bare name found only on the search path")
        << QStringList{QStringLiteral("bin2/zelvo-tool=exe")} << QStringLiteral("zelvo-tool")
        << QStringLiteral("bin2/zelvo-tool");
    QTest::newRow("first match on the search path wins")
        << QStringList{QStringLiteral("bin1/zelvo-tool=exe"), QStringLiteral("bin2/zelvo-tool=exe")}
        << QStringLiteral("zelvo-tool") << QStringLiteral("bin1/zelvo-tool");
    QTest::newRow("non-executable file on the search path is skipped")
        << QStringList{QStringLiteral("bin1/zelvo-tool=plain"),
                       QStringLiteral("bin2/zelvo-tool=exe")}
        << QStringLiteral("zelvo-tool") << QStringLiteral("bin2/zelvo-tool");
    QTest::newRow("bare name that is only a folder on the search path")
        << QStringList{QStringLiteral("bin1/zelvo-tool=dir")} << QStringLiteral("zelvo-tool")
        << ABSENT;
    // The current folder is not on PATH, so a tool that sits only there is not found by its bare
    // name.
    QTest::newRow("bare name only in the current folder")
        << QStringList{QStringLiteral("cwd/zelvo-tool=exe")} << QStringLiteral("zelvo-tool")
        << ABSENT;
}

void TestToolLookup::resolve_tool()
{
#ifdef Q_OS_WIN
    QSKIP("the search path fixture is written for Unix");
#endif
    QFETCH(QStringList, entries);
    QFETCH(QString, location);
    QFETCH(QString, expected);
    QVERIFY(make_entries(entries));
    // The current folder is made after the entries so that the row with a cwd entry and rows
    // without one both have it.
    QVERIFY(QDir().mkpath(path(QStringLiteral("cwd"))));

    EnvGuard path_guard("PATH");
    // PATH is exactly bin1 then bin2, joined by ':', so their order decides the "first match" row;
    // either folder may be absent in a row.
    qputenv("PATH", QFile::encodeName(path(QStringLiteral("bin1")) + QLatin1Char(':') +
                                      path(QStringLiteral("bin2"))));
    // Restores the previous current folder on return, including the early return of a failed
    // QVERIFY below.
    CurrentDirGuard cwd_guard;
    QVERIFY(QDir::setCurrent(path(QStringLiteral("cwd"))));

    // A string holding '/' is rooted in the temporary folder and a bare name is left as is, so
    // "tools/yt-dlp" becomes a full path while "zelvo-tool" must be searched for.
    const auto in_dir = [this](const QString &p) {
        return p.contains(QLatin1Char('/')) ? path(p) : p;
    };
    const std::optional<QString> found = zelvo::resolve_tool(in_dir(location));
    // ABSENT is never rooted, so an absent expectation compares the sentinel itself.
    QCOMPARE(found.value_or(ABSENT), expected == ABSENT ? ABSENT : in_dir(expected));
}

void TestToolLookup::ytdlp_lookup_order_data()
{
    QTest::addColumn<QStringList>("entries"); // under the temporary folder: app/ and own/
    QTest::addColumn<bool>("record");         // own/current names own/yt-dlp-2026.08.19
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("from"); // "beside", "own" or "fallback"

    // The versioned file that the record written below names as current.
    const QString own = QStringLiteral("own/yt-dlp-2026.08.19=exe");
    // Turns char literals into a QStringList so a row can append the own-copy entry with <<.
    const auto entries = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *entry : list)
            out.append(QString::fromLatin1(entry));
        return out;
    };
    QTest::newRow("nothing: the bare name") << QStringList() << false << false << u"fallback"_s;
    QTest::newRow("the own copy") << QStringList{own} << true << false << u"own"_s;
    QTest::newRow("beside the program wins over the own copy")
        << (entries({"app/yt-dlp=exe"}) << own) << true << false << u"beside"_s;
    // Beside the program a link to an executable is accepted, unlike the own copy's link in a
    // later row.
    QTest::newRow("a link beside the program wins too")
        << (entries({"app/yt-dlp=link-exe"}) << own) << true << false << u"beside"_s;
    // A file beside the program without execute permission is passed over for the own copy.
    QTest::newRow("beside but not executable: the own copy")
        << (entries({"app/yt-dlp=plain"}) << own) << true << false << u"own"_s;
    QTest::newRow("own copy not executable")
        << entries({"own/yt-dlp-2026.08.19=plain"}) << true << false << u"fallback"_s;
    // The own copy is only accepted as a regular executable file; a link to one falls through to
    // the fallback.
    QTest::newRow("own copy a link")
        << entries({"own/yt-dlp-2026.08.19=link-exe"}) << true << false << u"fallback"_s;
    // Without the record the versioned file is not found, since only the record names it.
    QTest::newRow("own copy without its record")
        << QStringList{own} << false << false << u"fallback"_s;
    QTest::newRow("record naming a missing file")
        << QStringList() << true << false << u"fallback"_s;
    // The Windows rule, on this system: a file named "app\yt-dlp.exe" in the temporary folder
    // is what the Windows path of the program's folder names here.
    QTest::newRow("windows: nothing") << QStringList() << false << true << u"fallback"_s;
    QTest::newRow("windows: the own copy") << QStringList{own} << true << true << u"own"_s;
    // Under Windows rules a plain file named yt-dlp.exe beside the program wins without execute
    // permission, while a folder of that name does not.
    QTest::newRow("windows: yt-dlp.exe beside the program wins")
        << (entries({"app\\yt-dlp.exe=plain"}) << own) << true << true << u"beside"_s;
    QTest::newRow("windows: a folder named yt-dlp.exe beside the program")
        << (entries({"app\\yt-dlp.exe=dir"}) << own) << true << true << u"own"_s;
}

// yt-dlp beside the program, else the program's own copy, else the bare name; FFmpeg as
// before.
void TestToolLookup::ytdlp_lookup_order()
{
#ifdef Q_OS_WIN
    QSKIP("execute permission and links are tested outside Windows");
#endif
    QFETCH(QStringList, entries);
    QFETCH(bool, record);
    QFETCH(bool, windows);
    QFETCH(QString, from);
    QVERIFY(QDir().mkpath(path(QStringLiteral("app"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("own"))));
    QVERIFY(make_entries(entries));
    // The record holds only current and version, the smallest text the own-copy parser accepts.
    if (record) {
        QFile current(path(QStringLiteral("own/current")));
        QVERIFY(current.open(QIODevice::WriteOnly));
        current.write("current=yt-dlp-2026.08.19\nversion=2026.08.19\n");
    }

    const QString app_dir = path(QStringLiteral("app"));
    const QString own_folder = path(QStringLiteral("own"));
    const zelvo::YtdlpLookup found = zelvo::look_up_ytdlp(app_dir, windows, own_folder);
    // The beside path comes from tool_location, so the beside and fallback rows compare with the
    // same string.
    const QString beside = zelvo::tool_location(app_dir, QStringLiteral("yt-dlp"), windows);
    if (from == QLatin1String("beside")) {
        QCOMPARE(found.from, zelvo::YtdlpFrom::BesideProgram);
        QCOMPARE(found.location, beside);
    } else if (from == QLatin1String("own")) {
        QCOMPARE(found.from, zelvo::YtdlpFrom::OwnCopy);
        // The versioned file itself, never a name a later update could point elsewhere.
        QCOMPARE(found.location, path(QStringLiteral("own/yt-dlp-2026.08.19")));
    } else {
        QCOMPARE(found.from, zelvo::YtdlpFrom::Fallback);
        QCOMPARE(found.location, beside);
        // The fallback is the bare name off Windows and the full ".exe" path beside the program
        // under Windows rules.
        QCOMPARE(found.location,
                 windows ? app_dir + QStringLiteral("\\yt-dlp.exe") : QStringLiteral("yt-dlp"));
    }
    // Without an own copy's folder, only the file beside the program counts.
    const zelvo::YtdlpLookup without = zelvo::look_up_ytdlp(app_dir, windows, QString());
    QCOMPARE(without.from, from == QLatin1String("beside") ? zelvo::YtdlpFrom::BesideProgram
                                                           : zelvo::YtdlpFrom::Fallback);
    // Both tools at once: FFmpeg keeps its own rule.
    const zelvo::ToolPaths tools = zelvo::locate_tools(app_dir, windows, own_folder);
    // locate_tools must pick the same yt-dlp as look_up_ytdlp given the same arguments.
    QCOMPARE(tools.ytdlp, found.location);
    QCOMPARE(tools.ffmpeg, zelvo::tool_location(app_dir, QStringLiteral("ffmpeg"), windows));
}

QTEST_GUILESS_MAIN(TestToolLookup)
#include "test_tool_lookup.moc"
