#include "base/tool_lookup.h"
#include "support/file_entries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zelvo;
using zelvo_test::CurrentDirGuard;
using zelvo_test::EnvGuard;

namespace {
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

private:
    QString path(const QString &relative) const { return dir_->filePath(relative); }
    bool make_entries(const QStringList &entries)
    {
        return zelvo_test::make_entries(QDir(dir_->path()), entries);
    }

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
    QTest::addColumn<bool>("full_path");

    const QString ytdlp = QStringLiteral("yt-dlp");
    const QString ffmpeg = QStringLiteral("ffmpeg");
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

void TestToolLookup::tool_location()
{
#ifdef Q_OS_WIN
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

void TestToolLookup::tool_location_on_windows_data()
{
    QTest::addColumn<QString>("app_dir");
    QTest::addColumn<QString>("bare_name");
    QTest::addColumn<QString>("expected");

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

void TestToolLookup::resolve_tool()
{
#ifdef Q_OS_WIN
    QSKIP("the search path fixture is written for Unix");
#endif
    QFETCH(QStringList, entries);
    QFETCH(QString, location);
    QFETCH(QString, expected);
    QVERIFY(make_entries(entries));
    QVERIFY(QDir().mkpath(path(QStringLiteral("cwd"))));

    EnvGuard path_guard("PATH");
    qputenv("PATH", QFile::encodeName(path(QStringLiteral("bin1")) + QLatin1Char(':') +
                                      path(QStringLiteral("bin2"))));
    CurrentDirGuard cwd_guard;
    QVERIFY(QDir::setCurrent(path(QStringLiteral("cwd"))));

    const auto in_dir = [this](const QString &p) {
        return p.contains(QLatin1Char('/')) ? path(p) : p;
    };
    const std::optional<QString> found = zelvo::resolve_tool(in_dir(location));
    QCOMPARE(found.value_or(ABSENT), expected == ABSENT ? ABSENT : in_dir(expected));
}

QTEST_GUILESS_MAIN(TestToolLookup)
#include "test_tool_lookup.moc"
