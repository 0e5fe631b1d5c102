/*
 * Checks the startup helpers that join paths, find yt-dlp and FFmpeg, pick the default videos
 * folder and turn typed paths into absolute ones, each through data-driven rows. Every test
 * function gets a fresh temporary folder from init(), and cleanup() removes it. make_entries()
 * builds each row's fixture in that folder from "relative/path=kind" strings before the helper
 * under test is called. The resolve_tool rows also replace PATH and the current folder, and the
 * guard classes put both back when the test function returns.
 */
#include "app/startup.h"
#include "queue/tools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zelvo;

namespace {

// Stands for an empty optional, so that QCOMPARE can compare plain strings through
// value_or(ABSENT). It holds no '/', so in_dir() in resolve_tool() leaves it untouched.
const QString ABSENT = QStringLiteral("<absent>");

// Puts an environment variable back however the test ends.
class EnvGuard {
public:
    // qgetenv() gives an empty value both for an unset variable and for one set to "", so whether
    // it was set is kept apart.
    explicit EnvGuard(const char *name)
        : name_(name)
        , saved_(qgetenv(name))
        , had_(qEnvironmentVariableIsSet(name))
    {
    }
    ~EnvGuard()
    {
        // A variable that was absent before the test is removed again, not left behind as an empty
        // one.
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

private:
    const char *name_;
    QByteArray saved_;
    bool had_;
};

// resolve_tool() moves into the temporary folder. Restoring the old folder when the test function
// returns means the process is no longer inside that folder when cleanup() deletes it.
class CurrentDirGuard {
public:
    CurrentDirGuard()
        : saved_(QDir::currentPath())
    {
    }
    ~CurrentDirGuard() { QDir::setCurrent(saved_); }
    CurrentDirGuard(const CurrentDirGuard &) = delete;
    CurrentDirGuard &operator=(const CurrentDirGuard &) = delete;

private:
    QString saved_;
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void join_path_data();
    void join_path();
    void tool_location_data();
    void tool_location();
    void tool_location_on_windows_data();
    void tool_location_on_windows();
    void default_videos_folder_data();
    void default_videos_folder();
    void resolve_tool_data();
    void resolve_tool();
    void absolute_user_path_data();
    void absolute_user_path();

private:
    // Relative to the test's temporary folder. QDir::filePath returns an absolute argument
    // unchanged.
    QString path(const QString &relative) const { return dir_->filePath(relative); }
    // Creates each "relative/path=kind" entry inside the temporary folder. Kinds: exe, plain,
    // dir, link-exe, link-plain, link-dir, dangling.
    bool make_entries(const QStringList &entries);
    bool make_entry(const QString &file, const QString &kind);

    // Made anew in init() for each data row, so the entries of one row never show up in the next.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestStartup::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestStartup::cleanup()
{
    dir_.reset();
}

bool TestStartup::make_entry(const QString &file, const QString &kind)
{
    // Parent folders come first, e.g. "app" for "app/yt-dlp", so a row needs no separate entry for
    // them.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    if (kind == QLatin1String("dir"))
        return QDir().mkpath(file);
    if (kind == QLatin1String("exe") || kind == QLatin1String("plain")) {
        QFile f(file);
        // Executable and plain files get the same shell script. Only the execute bit differs, so a
        // helper that tells them apart can do so only by permission.
        if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\nexit 0\n") < 0)
            return false;
        f.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (kind == QLatin1String("exe"))
            permissions |= QFile::ExeOwner;
        return QFile::setPermissions(file, permissions);
    }
    if (kind.startsWith(QLatin1String("link-"))) {
        // "link-exe" makes "x.target" as an exe, via kind.mid(5) == "exe", then a symbolic link
        // "x" pointing at it. Any kind can sit behind a link, including a folder.
        const QString target = file + QStringLiteral(".target");
        return make_entry(target, kind.mid(5)) && QFile::link(target, file);
    }
    // The ".nowhere" target is never created, so the link cannot be followed.
    if (kind == QLatin1String("dangling"))
        return QFile::link(file + QStringLiteral(".nowhere"), file);
    // An unknown kind fails, and so does the QVERIFY(make_entries(...)) of the row.
    return false;
}

bool TestStartup::make_entries(const QStringList &entries)
{
    for (const QString &entry : entries) {
        // Splits at the first '='. An entry without one, e.g. "app/yt-dlp", gives indexOf -1, so
        // left(-1) and mid(0) are both the whole string. That kind is unknown, so make_entries()
        // returns false.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (!make_entry(path(entry.left(eq)), entry.mid(eq + 1)))
            return false;
    }
    return true;
}

void TestStartup::join_path_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("expected");

    const QString name = QStringLiteral("yt-dlp");
    // One separator joins folder and name. A trailing separator already on the folder is not
    // doubled, and "/" alone gives "/yt-dlp".
    QTest::newRow("slash") << QStringLiteral("/opt/zelvo") << name << false
                           << QStringLiteral("/opt/zelvo/yt-dlp");
    QTest::newRow("trailing slash")
        << QStringLiteral("/opt/zelvo/") << name << false << QStringLiteral("/opt/zelvo/yt-dlp");
    QTest::newRow("root") << QStringLiteral("/") << name << false << QStringLiteral("/yt-dlp");
    // Outside Windows a trailing backslash is part of the folder name, so a slash is still added
    // after it.
    QTest::newRow("backslash is an ordinary character outside Windows")
        << QStringLiteral("/opt/a\\") << name << false << QStringLiteral("/opt/a\\/yt-dlp");
    QTest::newRow("windows backslash")
        << QStringLiteral("C:\\Zelvo") << name << true << QStringLiteral("C:\\Zelvo\\yt-dlp");
    QTest::newRow("windows trailing backslash")
        << QStringLiteral("C:\\Zelvo\\") << name << true << QStringLiteral("C:\\Zelvo\\yt-dlp");
    // On Windows a trailing forward slash counts as a separator too; no backslash is added.
    QTest::newRow("windows trailing slash")
        << QStringLiteral("C:/Zelvo/") << name << true << QStringLiteral("C:/Zelvo/yt-dlp");
    QTest::newRow("spaces") << QStringLiteral("/home/u/My Apps") << QStringLiteral("my tool")
                            << false << QStringLiteral("/home/u/My Apps/my tool");
}

void TestStartup::join_path()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, windows);
    QFETCH(QString, expected);
    QCOMPARE(zelvo::join_path(folder, name, windows), expected);
}

void TestStartup::tool_location_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("bare_name");
    QTest::addColumn<bool>("full_path");

    const QString ytdlp = QStringLiteral("yt-dlp");
    const QString ffmpeg = QStringLiteral("ffmpeg");
    // The full path is expected only for an executable file, or a link to one, in the folder.
    // Anything else falls back to the bare name.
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
    QTest::newRow("yt-dlp present, ffmpeg not")
        << QStringList{QStringLiteral("app/yt-dlp=exe")} << ffmpeg << false;
    QTest::newRow("each tool decided on its own")
        << QStringList{QStringLiteral("app/yt-dlp=exe"), QStringLiteral("app/ffmpeg=exe")} << ffmpeg
        << true;
}

void TestStartup::tool_location()
{
#ifdef Q_OS_WIN
    // The fixture relies on Unix execute bits and symbolic links.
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
    QCOMPARE(zelvo::tool_location(app_dir, bare_name, false), expected);
}

void TestStartup::tool_location_on_windows_data()
{
    QTest::addColumn<QString>("app_dir");
    QTest::addColumn<QString>("bare_name");
    QTest::addColumn<QString>("expected");

    // With the Windows flag, ".exe" is appended and a backslash-joined full path comes back even
    // though nothing exists there.
    QTest::newRow("nothing is there")
        << QStringLiteral("C:\\Program Files\\Zelvo") << QStringLiteral("yt-dlp")
        << QStringLiteral("C:\\Program Files\\Zelvo\\yt-dlp.exe");
    QTest::newRow("trailing backslash") << QStringLiteral("C:\\Zelvo\\") << QStringLiteral("ffmpeg")
                                        << QStringLiteral("C:\\Zelvo\\ffmpeg.exe");
}

void TestStartup::tool_location_on_windows()
{
    QFETCH(QString, app_dir);
    QFETCH(QString, bare_name);
    QFETCH(QString, expected);
    QCOMPARE(zelvo::tool_location(app_dir, bare_name, true), expected);

    // An existing folder with nothing executable in it changes nothing either.
    QVERIFY(make_entry(path(QStringLiteral("app/yt-dlp.exe")), QStringLiteral("dir")));
    QCOMPARE(zelvo::tool_location(path(QStringLiteral("app")), QStringLiteral("yt-dlp"), true),
             path(QStringLiteral("app")) + QStringLiteral("\\yt-dlp.exe"));
}

void TestStartup::default_videos_folder_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("videos");

    QTest::newRow("Videos folder") << QStringList{QStringLiteral("home/Videos=dir")} << true;
    QTest::newRow("no Videos") << QStringList() << false;
    QTest::newRow("plain file named Videos")
        << QStringList{QStringLiteral("home/Videos=plain")} << false;
    QTest::newRow("link to a folder named Videos")
        << QStringList{QStringLiteral("home/Videos=link-dir")} << true;
    QTest::newRow("dangling link named Videos")
        << QStringList{QStringLiteral("home/Videos=dangling")} << false;
}

void TestStartup::default_videos_folder()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, videos);
    QVERIFY(QDir().mkpath(path(QStringLiteral("home"))));
    QVERIFY(make_entries(entries));

    // Both sides use native separators. A Videos folder, or a link to one, is chosen; a plain
    // file, a dangling link or no entry falls back to home.
    const QString home = QDir::toNativeSeparators(path(QStringLiteral("home")));
    const QString expected =
        videos ? QDir::toNativeSeparators(path(QStringLiteral("home/Videos"))) : home;
    QCOMPARE(get_default_videos_folder(home), expected);
}

// What the form's folder and cookies entries become: the file must land, and be read, where the
// user meant whatever folder yt-dlp later runs in.
void TestStartup::absolute_user_path_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    // Every row resolves against the current folder "/work/cwd" and the home "/home/u" given in
    // absolute_user_path().
    QTest::newRow("relative folder") << "rel"
                                     << "/work/cwd/rel";
    // Dots are resolved and the trailing separator dropped: "./a/../b/" becomes "/work/cwd/b".
    QTest::newRow("relative with dots") << "./a/../b/"
                                        << "/work/cwd/b";
    QTest::newRow("home alone") << "~"
                                << "/home/u";
    QTest::newRow("inside home") << "~/x/y"
                                 << "/home/u/x/y";
    // Only "~" alone or "~/" at the start means home; "~bob" and a later "~" are ordinary names.
    QTest::newRow("another user's home is not guessed") << "~bob/x"
                                                        << "/work/cwd/~bob/x";
    QTest::newRow("tilde further in") << "a/~/b"
                                      << "/work/cwd/a/~/b";
    QTest::newRow("absolute") << "/srv/media"
                              << "/srv/media";
    QTest::newRow("trailing separator") << "/srv/media/"
                                        << "/srv/media";
    QTest::newRow("root") << "/"
                          << "/";
    // An empty entry stays empty rather than becoming the current folder.
    QTest::newRow("empty stays empty") << ""
                                       << "";
}

void TestStartup::absolute_user_path()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QCOMPARE(
        zelvo::absolute_user_path(typed, QStringLiteral("/work/cwd"), QStringLiteral("/home/u")),
        expected);
}

void TestStartup::resolve_tool_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("location"); // relative to the temporary folder when it holds a "/"
    QTest::addColumn<QString>("expected"); // likewise; ABSENT for no tool

    // A location with a '/' is checked as a path: any existing file, or link to one, counts even
    // without the execute bit. A folder or a dangling link does not.
    QTest::newRow("missing path") << QStringList() << QStringLiteral("tools/yt-dlp") << ABSENT;
    QTest::newRow("folder path") << QStringList{QStringLiteral("tools/yt-dlp=dir")}
                                 << QStringLiteral("tools/yt-dlp") << ABSENT;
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
    QTest::newRow("empty location") << QStringList() << QString() << ABSENT;
    // A bare name is looked up only on PATH, bin1 before bin2. It needs an executable file there,
    // and the current folder is never searched.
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
    QTest::newRow("bare name only in the current folder")
        << QStringList{QStringLiteral("cwd/zelvo-tool=exe")} << QStringLiteral("zelvo-tool")
        << ABSENT;
}

void TestStartup::resolve_tool()
{
#ifdef Q_OS_WIN
    QSKIP("the search path fixture is written for Unix");
#endif
    QFETCH(QStringList, entries);
    QFETCH(QString, location);
    QFETCH(QString, expected);
    QVERIFY(make_entries(entries));
    // The cwd folder exists so that the last row can show that a tool there is not found.
    QVERIFY(QDir().mkpath(path(QStringLiteral("cwd"))));

    EnvGuard path_guard("PATH");
    // PATH holds only the two fixture folders, colon-separated. A row that never creates one of
    // them still gets a usable search path.
    qputenv("PATH", QFile::encodeName(path(QStringLiteral("bin1")) + QLatin1Char(':') +
                                      path(QStringLiteral("bin2"))));
    CurrentDirGuard cwd_guard;
    QVERIFY(QDir::setCurrent(path(QStringLiteral("cwd"))));

    // Only strings with a '/' are placed inside the temporary folder. Bare names and ABSENT pass
    // through unchanged, so one column format serves both kinds of row.
    const auto in_dir = [this](const QString &p) {
        return p.contains(QLatin1Char('/')) ? path(p) : p;
    };
    const std::optional<QString> found = zelvo::resolve_tool(in_dir(location));
    QCOMPARE(found.value_or(ABSENT), expected == ABSENT ? ABSENT : in_dir(expected));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
