/*
 * Data-driven Qt tests of three path helpers: joining a folder and a file name under Unix or
 * Windows rules, choosing the default videos folder under a home folder, and turning what a user
 * typed into an absolute path against a given working folder and home. Each test slot reads one
 * row of its paired _data table through QFETCH, so the row name in a failure points at the case
 * that broke. The folder test builds real entries in a temporary folder that init makes fresh
 * before each row and cleanup deletes after it, so no row sees another row's files.
 */
#include "base/paths.h"
#include "support/file_entries.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zelvo;

class TestPaths : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void join_path_data();
    void join_path();
    void default_videos_folder_data();
    void default_videos_folder();
    void absolute_user_path_data();
    void absolute_user_path();

private:
    // Resolves a relative name inside the current temporary folder; only usable between init and
    // cleanup, since dir_ is empty outside them.
    QString path(const QString &relative) const { return dir_->filePath(relative); }
    bool make_entries(const QStringList &entries)
    {
        // Returns false when an entry cannot be made, so callers wrap it in QVERIFY and the row
        // stops there.
        return zelvo_test::make_entries(QDir(dir_->path()), entries);
    }

    // Held by pointer so each row gets a new folder and reset can delete it on demand.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestPaths::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    // If no temporary folder can be made the row fails here, before any path is built from an
    // invalid folder.
    QVERIFY(dir_->isValid());
}

void TestPaths::cleanup()
{
    // Destroying the QTemporaryDir removes the folder and everything the row put in it.
    dir_.reset();
}

void TestPaths::join_path_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("expected");

    // With windows false the joiner is '/', and a trailing '/' is not doubled: "/opt/zelvo/" gives
    // "/opt/zelvo/yt-dlp", and "/" gives "/yt-dlp".
    const QString name = QStringLiteral("yt-dlp");
    QTest::newRow("slash") << QStringLiteral("/opt/zelvo") << name << false
                           << QStringLiteral("/opt/zelvo/yt-dlp");
    QTest::newRow("trailing slash")
        << QStringLiteral("/opt/zelvo/") << name << false << QStringLiteral("/opt/zelvo/yt-dlp");
    QTest::newRow("root") << QStringLiteral("/") << name << false << QStringLiteral("/yt-dlp");
    // Off Windows the backslash is kept as part of the name and a '/' is still added, so
    // "/opt/a\\" becomes "/opt/a\\/yt-dlp".
    QTest::newRow("backslash is an ordinary character outside Windows")
        << QStringLiteral("/opt/a\\") << name << false << QStringLiteral("/opt/a\\/yt-dlp");
    QTest::newRow("windows backslash")
        << QStringLiteral("C:\\Zelvo") << name << true << QStringLiteral("C:\\Zelvo\\yt-dlp");
    QTest::newRow("windows trailing backslash")
        << QStringLiteral("C:\\Zelvo\\") << name << true << QStringLiteral("C:\\Zelvo\\yt-dlp");
    // Under Windows rules a trailing '/' already counts as a separator and is neither doubled nor
    // turned into a backslash.
    QTest::newRow("windows trailing slash")
        << QStringLiteral("C:/Zelvo/") << name << true << QStringLiteral("C:/Zelvo/yt-dlp");
    QTest::newRow("spaces") << QStringLiteral("/home/u/My Apps") << QStringLiteral("my tool")
                            << false << QStringLiteral("/home/u/My Apps/my tool");
}

void TestPaths::join_path()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, windows);
    QFETCH(QString, expected);
    // The windows flag is passed in, so both rule sets are checked on any host.
    QCOMPARE(zelvo::join_path(folder, name, windows), expected);
}

void TestPaths::default_videos_folder_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("videos");

    // Only a folder, or a link that resolves to one, counts as the videos folder; a plain file or
    // a dangling link falls back to home.
    QTest::newRow("Videos folder") << QStringList{QStringLiteral("home/Videos=dir")} << true;
    QTest::newRow("no Videos") << QStringList() << false;
    QTest::newRow("plain file named Videos")
        << QStringList{QStringLiteral("home/Videos=plain")} << false;
    QTest::newRow("link to a folder named Videos")
        << QStringList{QStringLiteral("home/Videos=link-dir")} << true;
    QTest::newRow("dangling link named Videos")
        << QStringList{QStringLiteral("home/Videos=dangling")} << false;
}

void TestPaths::default_videos_folder()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, videos);
    // Home is made for every row, so the no-Videos row still has a real folder to fall back to.
    QVERIFY(QDir().mkpath(path(QStringLiteral("home"))));
    QVERIFY(make_entries(entries));

    // Both sides use native separators, so on Windows the comparison expects backslashes from the
    // function.
    const QString home = QDir::toNativeSeparators(path(QStringLiteral("home")));
    const QString expected =
        videos ? QDir::toNativeSeparators(path(QStringLiteral("home/Videos"))) : home;
    QCOMPARE(get_default_videos_folder(home), expected);
}

// What the form's folder and cookies entries become: the file must land, and be read, where the
// user meant whatever folder yt-dlp later runs in.
void TestPaths::absolute_user_path_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    // The working folder "/work/cwd" and home "/home/u" are fixed by absolute_user_path and need
    // not exist; dots are folded, so "./a/../b/" gives "/work/cwd/b".
    QTest::newRow("relative folder") << "rel"
                                     << "/work/cwd/rel";
    QTest::newRow("relative with dots") << "./a/../b/"
                                        << "/work/cwd/b";
    QTest::newRow("home alone") << "~"
                                << "/home/u";
    QTest::newRow("inside home") << "~/x/y"
                                 << "/home/u/x/y";
    // Only a leading "~" alone or followed by '/' expands; "~bob" and a "~" further in are
    // ordinary names under the working folder.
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
    // An empty entry is not turned into the working folder.
    QTest::newRow("empty stays empty") << ""
                                       << "";
}

void TestPaths::absolute_user_path()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // Neither folder is the machine's real one, so the expected strings hold on any host.
    QCOMPARE(
        zelvo::absolute_user_path(typed, QStringLiteral("/work/cwd"), QStringLiteral("/home/u")),
        expected);
}

QTEST_GUILESS_MAIN(TestPaths)
#include "test_paths.moc"
