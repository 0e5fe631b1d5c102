/*
 * Checks how the updater's folder is found from the invocation path, the current folder and PATH,
 * and how run_updater reports each failure or starts the updater. baseFolder feeds
 * updater_base_folder from table rows whose {tmp} placeholders point to fixtures built once in
 * initTestCase. The run_updater tests place a shell script, or something unrunnable, where the
 * updater should be. They then check the recorded boxes and the started.* marker files that the
 * script leaves. PATH and the current folder belong to the whole process, so init and cleanup put
 * them back between tests.
 */
#include "menu/main_menu.h"
#include "support/recording_desktop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using zelvo::test::RecordingDesktop;

namespace {

// The parent folders are made first. The file is closed before its permissions are set.
void write_file(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

// Owner read, write and execute only. not_executable below drops execute, so a search for
// executables must pass over such a file.
const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions not_executable = QFile::ReadOwner | QFile::WriteOwner;

// Leaves a file named after its process id, holding its argument count and current folder.
const QByteArray updater_script =
    "#!/bin/sh\nprintf '%s %s\\n' \"$#\" \"$(pwd -P)\" > \"$(dirname \"$0\")/started.$$\"\n";

// Gives an empty string while the file cannot be opened, so QTRY_COMPARE keeps retrying until the
// script has written it.
QString read_text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestUpdater : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void baseFolder_data();
    void baseFolder();
    void updaterCannotStart_data();
    void updaterCannotStart();
    void updaterInTheCurrentFolderIsNotRun();
    void updaterStartsEachTime();

private:
    QString tmp() const { return temp.path(); }

    // The fixtures shared by all rows, with PATH and the current folder as they were before any
    // test changed them.
    QTemporaryDir temp;
    QByteArray saved_path;
    QString saved_current;
};

void TestUpdater::initTestCase()
{
    QVERIFY(temp.isValid());
    saved_path = qgetenv("PATH");
    saved_current = QDir::currentPath();
    // bin and p2 hold executable copies and p1 a non-executable one. links/zelvo is a symbolic
    // link to bin/zelvo, and cwd is an empty folder to start from.
    write_file(tmp() + QStringLiteral("/bin/zelvo"), "#!/bin/sh\n", executable);
    write_file(tmp() + QStringLiteral("/p1/zelvo"), "#!/bin/sh\n", not_executable);
    write_file(tmp() + QStringLiteral("/p2/zelvo"), "#!/bin/sh\n", executable);
    QVERIFY(QDir().mkpath(tmp() + QStringLiteral("/cwd")));
    QVERIFY(QDir().mkpath(tmp() + QStringLiteral("/links")));
    QVERIFY(
        QFile::link(tmp() + QStringLiteral("/bin/zelvo"), tmp() + QStringLiteral("/links/zelvo")));
}

void TestUpdater::init()
{
    // Each test starts from the saved folder, whatever the one before it changed.
    QVERIFY(QDir::setCurrent(saved_current));
}

void TestUpdater::cleanup()
{
    // PATH is put back even after a failing row, so the rows after it see the real search path.
    qputenv("PATH", saved_path);
    QDir::setCurrent(saved_current);
}

void TestUpdater::baseFolder_data()
{
    QTest::addColumn<QString>("invocation");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("search_path"); // empty: left as it is
    QTest::addColumn<QString>("expected");

    const QString none;
    // A relative path is taken against the current folder: {tmp} plus bin/zelvo gives the folder
    // {tmp}/bin.
    QTest::newRow("relative") << QStringLiteral("bin/zelvo") << QStringLiteral("{tmp}") << none
                              << QStringLiteral("{tmp}/bin");
    // The dot steps fold away: ./cwd/../bin/./zelvo becomes bin/zelvo.
    QTest::newRow("relative with dot steps")
        << QStringLiteral("./cwd/../bin/./zelvo") << QStringLiteral("{tmp}") << none
        << QStringLiteral("{tmp}/bin");
    QTest::newRow("relative from another folder")
        << QStringLiteral("../bin/zelvo") << QStringLiteral("{tmp}/cwd") << none
        << QStringLiteral("{tmp}/bin");
    QTest::newRow("absolute") << QStringLiteral("{tmp}/bin/zelvo") << QStringLiteral("/") << none
                              << QStringLiteral("{tmp}/bin");
    // The link is not followed. The answer is the link's folder and not {tmp}/bin, where its
    // target lies.
    QTest::newRow("through a link, the link's folder")
        << QStringLiteral("{tmp}/links/zelvo") << QStringLiteral("{tmp}/cwd") << none
        << QStringLiteral("{tmp}/links");
    // p1 comes first but its copy is not executable, so it is passed over. p2 then wins before
    // bin.
    QTest::newRow("bare name found on the search path")
        << QStringLiteral("zelvo") << QStringLiteral("{tmp}/cwd")
        << QStringLiteral("{tmp}/p1:{tmp}/p2:{tmp}/bin") << QStringLiteral("{tmp}/p2");
    // The empty entry between p1 and p2 stands for the current folder {tmp}/bin, whose executable
    // copy is found before p2.
    QTest::newRow("empty search path entry is the current folder")
        << QStringLiteral("zelvo") << QStringLiteral("{tmp}/bin")
        << QStringLiteral("{tmp}/p1::{tmp}/p2") << QStringLiteral("{tmp}/bin");
    // Never the current folder, where a file named like the updater may just happen to lie.
    QTest::newRow("bare name not on the search path, the program's folder")
        << QStringLiteral("zelvo") << QStringLiteral("{tmp}/cwd") << QStringLiteral("{tmp}/p1")
        << QStringLiteral("{tmp}/app");
    // The current folder {tmp}/bin holds an executable copy, but with no empty PATH entry the
    // answer falls back to the program's folder.
    QTest::newRow("bare name not on the search path but in the current folder")
        << QStringLiteral("zelvo") << QStringLiteral("{tmp}/bin") << QStringLiteral("{tmp}/p1")
        << QStringLiteral("{tmp}/app");
    // With no invocation path at all, PATH and the current folder play no part.
    QTest::newRow("empty, the program's folder")
        << QString() << QStringLiteral("{tmp}/bin") << QStringLiteral("{tmp}/p1::{tmp}/p2")
        << QStringLiteral("{tmp}/app");
}

void TestUpdater::baseFolder()
{
    QFETCH(QString, invocation);
    QFETCH(QString, current);
    QFETCH(QString, search_path);
    QFETCH(QString, expected);

    const QString placeholder = QStringLiteral("{tmp}");
    // An empty column leaves PATH as the test found it.
    if (!search_path.isEmpty())
        qputenv("PATH", QFile::encodeName(search_path.replace(placeholder, tmp())));
    // The third argument is the program's folder, which every bare-name row without a PATH match
    // expects back.
    QCOMPARE(zelvo::updater_base_folder(invocation.replace(placeholder, tmp()),
                                        current.replace(placeholder, tmp()),
                                        tmp() + QStringLiteral("/app")),
             expected.replace(placeholder, tmp()));
}

void TestUpdater::updaterCannotStart_data()
{
    QTest::addColumn<QString>("updater"); // what stands where the updater should be
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text"); // {path}: the updater's full path; {...}: any description

    const QString not_found = QStringLiteral("Updater not found at:\n{path}");
    QTest::newRow("missing") << QStringLiteral("nothing") << QStringLiteral("Updater Not Found")
                             << not_found;
    QTest::newRow("a folder of that name")
        << QStringLiteral("folder") << QStringLiteral("Updater Not Found") << not_found;
    QTest::newRow("not executable")
        << QStringLiteral("not executable") << QStringLiteral("Update Error")
        << QStringLiteral("Failed to run updater:\n{...}Permission denied");
    QTest::newRow("not a program")
        << QStringLiteral("not a program") << QStringLiteral("Update Error")
        << QStringLiteral("Failed to run updater:\n{...}Exec format error");
}

void TestUpdater::updaterCannotStart()
{
    QFETCH(QString, updater);
    QFETCH(QString, title);
    QFETCH(QString, text);

    // A fresh folder for each row. The "missing" row leaves it empty.
    QTemporaryDir app;
    QVERIFY(app.isValid());
    const QString path = app.filePath(QStringLiteral("Zelvo_Video_Downloader_Updater"));
    if (updater == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (updater == QLatin1String("not executable"))
        write_file(path, updater_script, not_executable);
    else if (updater == QLatin1String("not a program"))
        write_file(path, "no interpreter line, no program\n", executable);

    zelvo::MenuSettings settings;
    settings.invocation_path = app.filePath(QStringLiteral("zelvo_video_downloader"));
    RecordingDesktop desktop;
    // Runs with no parent widget. Each failure must give exactly one error box and start nothing.
    zelvo::run_updater(settings, desktop, nullptr);

    QCOMPARE(desktop.boxes.size(), 1);
    QCOMPARE(desktop.boxes.constFirst().kind, QStringLiteral("error"));
    QCOMPARE(desktop.boxes.constFirst().title, title);
    const QString shown = desktop.boxes.constFirst().text;
    // {...} splits the expected text in two. The shown text must begin with the part before it and
    // contain the part after it. For example, "Failed to run updater:\n" must open it and
    // "Permission denied" must appear later. The 5 skips the marker's own length.
    text.replace(QStringLiteral("{path}"), path);
    const qsizetype any = text.indexOf(QStringLiteral("{...}"));
    if (any < 0) {
        QCOMPARE(shown, text);
    } else {
        QVERIFY2(shown.startsWith(text.left(any)), qPrintable(shown));
        QVERIFY2(shown.contains(text.mid(any + 5)), qPrintable(shown));
    }
    // No marker file means the script never ran.
    QCOMPARE(QDir(app.path()).entryList({QStringLiteral("started.*")}, QDir::Files).size(), 0);
}

// Started with no usable argv[0] from a folder that holds a file named like the updater: that
// file is not run, the updater is looked for beside the program.
void TestUpdater::updaterInTheCurrentFolderIsNotRun()
{
    // The current folder holds a runnable script with the updater's name, and PATH points to a
    // folder that does not exist. Neither PATH nor the current folder can then supply the updater.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString app = root.filePath(QStringLiteral("app"));
    const QString downloads = root.filePath(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(app));
    write_file(downloads + QStringLiteral("/Zelvo_Video_Downloader_Updater"), updater_script,
               executable);
    QVERIFY(QDir::setCurrent(downloads));
    qputenv("PATH", QFile::encodeName(root.filePath(QStringLiteral("nowhere"))));

    zelvo::MenuSettings settings;
    settings.app_dir = app;
    RecordingDesktop desktop;
    // Both an empty invocation and a bare name must fall back to app_dir.
    for (const QString &invocation : {QString(), QStringLiteral("zelvo_video_downloader")}) {
        settings.invocation_path = invocation;
        zelvo::run_updater(settings, desktop, nullptr);
    }

    QCOMPARE(desktop.boxes.size(), 2);
    for (const RecordingDesktop::Box &box : desktop.boxes) {
        QCOMPARE(box.title, QStringLiteral("Updater Not Found"));
        QCOMPARE(box.text, QStringLiteral("Updater not found at:\n") + app +
                               QStringLiteral("/Zelvo_Video_Downloader_Updater"));
    }
}

// Found through the invocation path taken against the current folder, started with no
// arguments in the current folder, and started again on each choice.
void TestUpdater::updaterStartsEachTime()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString app = root.filePath(QStringLiteral("app"));
    const QString current = root.filePath(QStringLiteral("elsewhere"));
    write_file(app + QStringLiteral("/Zelvo_Video_Downloader_Updater"), updater_script, executable);
    QVERIFY(QDir().mkpath(current));
    QVERIFY(QDir::setCurrent(current));

    zelvo::MenuSettings settings;
    // Relative to elsewhere, ../app/zelvo_video_downloader leads to the app folder, where the
    // script lies.
    settings.invocation_path = QStringLiteral("../app/zelvo_video_downloader");
    RecordingDesktop desktop;
    zelvo::run_updater(settings, desktop, nullptr);
    zelvo::run_updater(settings, desktop, nullptr);
    // A started updater shows no box.
    QCOMPARE(desktop.boxes.size(), 0);

    const QDir app_dir(app);
    const QStringList pattern{QStringLiteral("started.*")};
    // Each marker is named after the script's process id, so two files mean two separate runs. The
    // runs are waited for for up to 30 s.
    QTRY_COMPARE_WITH_TIMEOUT(app_dir.entryList(pattern, QDir::Files).size(), 2, 30000);
    // The argument count 0, then the folder as pwd -P prints it, which is why the canonical path
    // is expected.
    const QString expected = QStringLiteral("0 %1\n").arg(QDir(current).canonicalPath());
    for (const QString &marker : app_dir.entryList(pattern, QDir::Files))
        QTRY_COMPARE(read_text(app_dir.filePath(marker)), expected);
}

QTEST_GUILESS_MAIN(TestUpdater)
#include "test_updater.moc"
