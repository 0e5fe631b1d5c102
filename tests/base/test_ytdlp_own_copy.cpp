/*
 * Tests the program's own installed copy of yt-dlp: where its folder lives on each system, how the
 * record naming the copy in use is parsed and written back, when that copy is accepted, and when a
 * check for a newer one is due. Folder rows build DataFolderFacts by hand, so the system, home and
 * data-folder values come from the row and not from the machine. The lookup and last-check tests
 * make real files in a temporary folder, and the due-check test pins now to one UTC instant so
 * interval edges are exact.
 */
#include "base/ytdlp_own_copy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using zelvo::DataFolderFacts;
using namespace std::chrono_literals;

class TestYtdlpOwnCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folder_data();
    void folder();
    void record_data();
    void record();
    void lookup_data();
    void lookup();
    void check_due_data();
    void check_due();
    void last_check_from_the_file();
};

void TestYtdlpOwnCopy::folder_data()
{
    QTest::addColumn<DataFolderFacts>("facts");
    QTest::addColumn<QString>("expected");

    const QString home = QStringLiteral("/home/ann");
    // On Linux an absolute XDG_DATA_HOME replaces home/.local/share, and the trailing '/' of
    // "/data/ann/" is not doubled.
    QTest::newRow("Linux, XDG_DATA_HOME unset")
        << DataFolderFacts{QStringLiteral("linux"), home, {}, {}}
        << QStringLiteral("/home/ann/.local/share/zelvo-video-downloader/yt-dlp");
    QTest::newRow("Linux, XDG_DATA_HOME set")
        << DataFolderFacts{QStringLiteral("linux"), home, QStringLiteral("/data/ann/"), {}}
        << QStringLiteral("/data/ann/zelvo-video-downloader/yt-dlp");
    // A relative XDG_DATA_HOME is treated as unset, so home/.local/share is used.
    QTest::newRow("Linux, XDG_DATA_HOME relative, so ignored")
        << DataFolderFacts{QStringLiteral("linux"), home, QStringLiteral("data"), {}}
        << QStringLiteral("/home/ann/.local/share/zelvo-video-downloader/yt-dlp");
    QTest::newRow("FreeBSD as Linux")
        << DataFolderFacts{QStringLiteral("freebsd"), home, {}, {}}
        << QStringLiteral("/home/ann/.local/share/zelvo-video-downloader/yt-dlp");
    // With neither home nor XDG_DATA_HOME the result is empty, meaning there is no folder for an
    // own copy.
    QTest::newRow("no home, no XDG_DATA_HOME")
        << DataFolderFacts{QStringLiteral("linux"), {}, {}, {}} << QString();
    // On macOS the XDG value is ignored and Library/Application Support under home is used.
    QTest::newRow("macOS") << DataFolderFacts{QStringLiteral("darwin"),
                                              QStringLiteral("/Users/ann"),
                                              QStringLiteral("/ignored"),
                                              {}}
                           << QStringLiteral(
                                  "/Users/ann/Library/Application Support/Zelvo Video Downloader/"
                                  "yt-dlp");
    QTest::newRow("Windows") << DataFolderFacts{QStringLiteral("winnt"),
                                                QStringLiteral("C:/Users/Ann"),
                                                {},
                                                QStringLiteral("C:/Users/Ann/AppData/Local")}
                             << QStringLiteral(
                                    "C:/Users/Ann/AppData/Local/Zelvo Video Downloader/yt-dlp");
    // On Windows only the local data folder is used; a home alone gives an empty result.
    QTest::newRow("Windows without its local data folder")
        << DataFolderFacts{QStringLiteral("winnt"), QStringLiteral("C:/Users/Ann"), {}, {}}
        << QString();
}

void TestYtdlpOwnCopy::folder()
{
    QFETCH(DataFolderFacts, facts);
    QFETCH(QString, expected);
    QCOMPARE(zelvo::own_ytdlp_folder(facts), expected);
}

void TestYtdlpOwnCopy::record_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("previous");

    // The record is key=value lines; a valid one needs current and version, previous is optional
    // and unknown keys are skipped.
    QTest::newRow("as written")
        << QByteArray("current=yt-dlp-2026.08.19\nversion=2026.08.19\nprevious=yt-dlp-2026.07.01\n")
        << true << QStringLiteral("yt-dlp-2026.08.19") << QStringLiteral("yt-dlp-2026.07.01");
    QTest::newRow("no previous") << QByteArray("current=yt-dlp-2026.08.19\nversion=2026.08.19\n")
                                 << true << QStringLiteral("yt-dlp-2026.08.19") << QString();
    QTest::newRow("Windows name, unknown key passed over")
        << QByteArray("kind=zip\ncurrent=yt-dlp-2026.08.19.exe\nversion=2026.08.19\n") << true
        << QStringLiteral("yt-dlp-2026.08.19.exe") << QString();
    QTest::newRow("a second copy of one version")
        << QByteArray("current=yt-dlp-2026.08.19-2\nversion=2026.08.19\n") << true
        << QStringLiteral("yt-dlp-2026.08.19-2") << QString();
    QTest::newRow("empty") << QByteArray() << false << QString() << QString();
    QTest::newRow("no version") << QByteArray("current=yt-dlp-2026.08.19\n") << false << QString()
                                << QString();
    // The record names a file of the folder and nothing else.
    QTest::newRow("a path elsewhere")
        << QByteArray("current=/usr/bin/yt-dlp\nversion=1\n") << false << QString() << QString();
    QTest::newRow("climbing out") << QByteArray("current=yt-dlp-1/../../../bin/sh\nversion=1\n")
                                  << false << QString() << QString();
    // A bare "yt-dlp" is rejected as the name of an installed copy.
    QTest::newRow("not an installed copy's name")
        << QByteArray("current=yt-dlp\nversion=1\n") << false << QString() << QString();
    // One bad previous invalidates the whole record, not just that field.
    QTest::newRow("a bad previous") << QByteArray("current=yt-dlp-2026.08.19\nversion=2026.08.19\n"
                                                  "previous=../x\n")
                                    << false << QString() << QString();
    QTest::newRow("a line without a key")
        << QByteArray("yt-dlp-2026.08.19\n") << false << QString() << QString();
}

void TestYtdlpOwnCopy::record()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QString, current);
    QFETCH(QString, previous);

    const std::optional<zelvo::OwnCopyRecord> record = zelvo::parse_own_copy_record(text);
    QCOMPARE(record.has_value(), valid);
    // Only a valid record has fields to check.
    if (!record)
        return;
    QCOMPARE(record->current, current);
    QCOMPARE(record->previous, previous);
    // What is written reads back the same.
    const std::optional<zelvo::OwnCopyRecord> again =
        zelvo::parse_own_copy_record(zelvo::own_copy_record_text(*record));
    QVERIFY(again);
    QCOMPARE(again->current, record->current);
    QCOMPARE(again->version, record->version);
    QCOMPARE(again->previous, record->previous);
}

void TestYtdlpOwnCopy::lookup_data()
{
    QTest::addColumn<QString>("named"); // what "current" names; its file is made as `made`
    QTest::addColumn<QString>("made");  // file, nonexec, folder, link or nothing
    QTest::addColumn<bool>("found");

    const QString name = QStringLiteral("yt-dlp-2026.08.19");
    QTest::newRow("an executable file") << name << QStringLiteral("file") << true;
    QTest::newRow("not executable") << name << QStringLiteral("nonexec") << false;
    QTest::newRow("a folder") << name << QStringLiteral("folder") << false;
    QTest::newRow("a link") << name << QStringLiteral("link") << false;
    QTest::newRow("missing") << name << QStringLiteral("nothing") << false;
    // With no record even a runnable file is not used.
    QTest::newRow("no record") << QString() << QStringLiteral("file") << false;
}

// The copy in use is the versioned file the record names, and only a runnable one.
void TestYtdlpOwnCopy::lookup()
{
    QFETCH(QString, named);
    QFETCH(QString, made);
    QFETCH(bool, found);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file_name = QStringLiteral("yt-dlp-2026.08.19");
    const QString path = dir.filePath(file_name);
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    // For the link row the script is written at the other name, and the versioned name becomes a
    // link to it below.
    QFile script(made == QLatin1String("link") ? target : path);
    if (made != QLatin1String("folder") && made != QLatin1String("nothing")) {
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho 2026.08.19\n");
        script.close();
        // Every written file gets owner read and write; execute is added unless the row wants a
        // file that cannot run.
        QVERIFY(script.setPermissions(made == QLatin1String("nonexec")
                                          ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner));
    }
    // The folder row makes a directory under the versioned name, so no file exists there.
    if (made == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    if (made == QLatin1String("link"))
        QVERIFY(QFile::link(target, path));
    // The no-record row leaves the folder with no record file at all.
    if (!named.isEmpty()) {
        QFile record(dir.filePath(zelvo::OWN_COPY_RECORD_FILE));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write("current=" + named.toUtf8() + "\nversion=2026.08.19\n");
    }

    const std::optional<zelvo::OwnYtdlp> own = zelvo::find_own_ytdlp(dir.path());
    QCOMPARE(own.has_value(), found);
    if (found) {
        // The path is expected to be the absolute path of the named file itself, and the version
        // is the record's version value.
        QCOMPARE(own->path, QDir(dir.path()).absoluteFilePath(file_name));
        QCOMPARE(own->version, QStringLiteral("2026.08.19"));
    }
}

void TestYtdlpOwnCopy::check_due_data()
{
    QTest::addColumn<std::optional<QDateTime>>("last");
    QTest::addColumn<bool>("due");

    // With a six-hour interval the row is due once 21600 seconds have passed: 21599 seconds back
    // is not due, 21600 is.
    const QDateTime now(QDate(2026, 8, 20), QTime(12, 0), Qt::UTC);
    QTest::newRow("never looked") << std::optional<QDateTime>() << true;
    QTest::newRow("a minute ago") << std::optional<QDateTime>(now.addSecs(-60)) << false;
    QTest::newRow("a second short of the interval")
        << std::optional<QDateTime>(now.addSecs(-6 * 3600 + 1)) << false;
    QTest::newRow("exactly the interval ago")
        << std::optional<QDateTime>(now.addSecs(-6 * 3600)) << true;
    QTest::newRow("days ago") << std::optional<QDateTime>(now.addDays(-3)) << true;
    // A last time later than now counts as due rather than waiting.
    QTest::newRow("ahead of now: the clock was set back")
        << std::optional<QDateTime>(now.addSecs(3600)) << true;
    // An invalid time counts as due, just like never having looked.
    QTest::newRow("an invalid time") << std::optional<QDateTime>(QDateTime()) << true;
}

void TestYtdlpOwnCopy::check_due()
{
    QFETCH(std::optional<QDateTime>, last);
    QFETCH(bool, due);
    const QDateTime now(QDate(2026, 8, 20), QTime(12, 0), Qt::UTC);
    // The row offsets are in seconds and must match this 6h interval.
    QCOMPARE(zelvo::is_check_due(last, now, 6h), due);
}

// A look can be forced by ageing the mark file, as `touch -d` does.
void TestYtdlpOwnCopy::last_check_from_the_file()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // With no mark file there is no last check time.
    QVERIFY(!zelvo::last_check_time(dir.path()));
    QFile mark(dir.filePath(zelvo::LAST_CHECK_FILE));
    QVERIFY(mark.open(QIODevice::WriteOnly));
    // The freshly made mark has a modification time of about now, so no check is due yet.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(
        !zelvo::is_check_due(zelvo::last_check_time(dir.path()), now, zelvo::YTDLP_CHECK_INTERVAL));
    // Backdating the mark by a day is expected to make a check due.
    QVERIFY(mark.setFileTime(now.addDays(-1), QFileDevice::FileModificationTime));
    mark.close();
    QVERIFY(
        zelvo::is_check_due(zelvo::last_check_time(dir.path()), now, zelvo::YTDLP_CHECK_INTERVAL));
}

QTEST_GUILESS_MAIN(TestYtdlpOwnCopy)
#include "test_ytdlp_own_copy.moc"
