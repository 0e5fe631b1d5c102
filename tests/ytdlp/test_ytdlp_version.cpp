/*
 * Checks reading and using yt-dlp's version and installation. parse_ytdlp_version and
 * parse_age_warning read a version from version output or the age warning, compare_ytdlp_versions
 * orders two versions, and is_old applies the 90-day limit. classify_ytdlp_install uses a path, a
 * link target and the file's first bytes to decide the install kind and the Python to use, and
 * update_instruction turns that into an update text. final_next_step combines a failure, a
 * version, today, the installation and whether the menu can update yt-dlp. The chain is also run
 * on a recorded 403 output.
 */
#include "process/line_splitter.h"
#include "ytdlp/failure.h"
#include "ytdlp/ytdlp_version.h"

#include <QFile>
#include <QTest>

using zelvo::Failure;
using zelvo::FailureKind;
using zelvo::YtdlpInstall;
using zelvo::YtdlpInstallation;
using zelvo::YtdlpInstallFacts;
using zelvo::YtdlpVersion;
using namespace Qt::StringLiterals;

// These declarations let both enums serve as QTest data columns and QFETCH targets.
Q_DECLARE_METATYPE(YtdlpInstall)
Q_DECLARE_METATYPE(FailureKind)

namespace {

// The first bytes of the installations met in the field.
const QByteArray SCRIPT = "#!/usr/bin/python3\n# -*- coding: utf-8 -*-\nimport re\nimport sys\n"
                          "from yt_dlp import main\nif __name__ == \"__main__\":\n";
// The explicit length of 31 keeps the embedded zero bytes, which would otherwise end the literal
// early.
const QByteArray ZIPAPP = QByteArray("#!/usr/bin/env python3\nPK\x03\x04\x14\0\0\0", 31);

} // namespace

class TestYtdlpVersion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void versions_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        // The version is three date parts with an optional fourth number; text keeps the fourth
        // number, while date uses only the first three.
        QTest::newRow("debian") << "2023.03.04\n"
                                << "2023.03.04" << QDate(2023, 3, 4);
        QTest::newRow("release") << "2026.08.19\n"
                                 << "2026.08.19" << QDate(2026, 8, 19);
        QTest::newRow("nightly") << "2026.08.19.232819\n"
                                 << "2026.08.19.232819" << QDate(2026, 8, 19);
        QTest::newRow("second release of a day") << "2023.03.04.1"
                                                 << "2023.03.04.1" << QDate(2023, 3, 4);
        // Blank lines, CR and surrounding blanks are trimmed before matching.
        QTest::newRow("blank lines and CR LF") << "\r\n  2026.08.19 \r\n"
                                               << "2026.08.19" << QDate(2026, 8, 19);
        QTest::newRow("empty") << ""
                               << "" << QDate();
        // Rows with empty text expect no version: text before the version, an impossible month or
        // day, a missing day and a traceback are all refused.
        QTest::newRow("words first") << "yt-dlp 2026.08.19"
                                     << "" << QDate();
        QTest::newRow("no such month") << "2026.13.01"
                                       << "" << QDate();
        QTest::newRow("no such day") << "2026.02.30"
                                     << "" << QDate();
        QTest::newRow("no day") << "2026.08"
                                << "" << QDate();
        QTest::newRow("a traceback") << "Traceback (most recent call last):\n  File"
                                     << "" << QDate();
    }

    void versions()
    {
        QFETCH(QString, output);
        QFETCH(QString, text);
        QFETCH(QDate, date);
        const std::optional<YtdlpVersion> version = zelvo::parse_ytdlp_version(output);
        // An empty expected text stands for "no version", so presence is compared first.
        QCOMPARE(version.has_value(), !text.isEmpty());
        if (version) {
            QCOMPARE(version->text, text);
            QCOMPARE(version->date, date);
        }
    }

    // Versions are dates, compared as numbers, a nightly after its release.
    void version_order_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("same") << QStringLiteral("2026.08.19") << QStringLiteral("2026.08.19") << 0;
        QTest::newRow("older day")
            << QStringLiteral("2026.08.01") << QStringLiteral("2026.08.19") << -1;
        // Parts compare as numbers, so month 10 sorts after month 9, although as text "9" would
        // sort after "10".
        QTest::newRow("numbers, not text")
            << QStringLiteral("2026.10.01") << QStringLiteral("2026.9.30") << 1;
        // A fourth number makes the version newer than the same day without it.
        QTest::newRow("nightly after its release")
            << QStringLiteral("2026.08.19.232819") << QStringLiteral("2026.08.19") << 1;
        QTest::newRow("older year")
            << QStringLiteral("2023.03.04") << QStringLiteral("2026.01.01") << -1;
    }

    void version_order()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(zelvo::compare_ytdlp_versions(a, b), order);
        // Swapping the arguments must negate the result, so each row also checks the opposite
        // order.
        QCOMPARE(zelvo::compare_ytdlp_versions(b, a), -order);
    }

    void age_warnings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        // The version is found inside the warning, with or without a fourth number, and a bare
        // version is accepted as well.
        QTest::newRow("the warning")
            << "WARNING: Your yt-dlp version (2026.08.19) is older than 90 days!\n"
            << QDate(2026, 8, 19);
        QTest::newRow("a nightly's warning")
            << "WARNING: Your yt-dlp version (2026.08.19.232819) is older than 90 days!"
            << QDate(2026, 8, 19);
        QTest::newRow("the version alone") << "2026.08.19" << QDate(2026, 8, 19);
        QTest::newRow("its next line")
            << "         It is strongly recommended to always use the latest version." << QDate();
        QTest::newRow("nothing") << "" << QDate();
    }

    void age_warnings()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        const std::optional<YtdlpVersion> version = zelvo::parse_age_warning(text);
        // An invalid expected date stands for "no version", as for the indented continuation line
        // and empty text.
        QCOMPARE(version.has_value(), date.isValid());
        if (version)
            QCOMPARE(version->date, date);
    }

    void age()
    {
        const QDate release(2026, 8, 19);
        // A version becomes old only once today is more than 90 days after the release: day 90 is
        // not old, day 91 is.
        QVERIFY(!zelvo::is_old(release, release));
        QVERIFY(!zelvo::is_old(release, release.addDays(90)));
        QVERIFY(zelvo::is_old(release, release.addDays(91)));
        // A today before the release is not old, and neither is an invalid release date.
        QVERIFY(!zelvo::is_old(release, release.addDays(-400)));
        QVERIFY(!zelvo::is_old(QDate(), release));
        QVERIFY(zelvo::is_old(QDate(2023, 3, 4), QDate(2026, 12, 17)));
    }

    void installations_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<YtdlpInstall>("kind");
        QTest::addColumn<QString>("python");
        // The python column is the interpreter the update instruction must call; it is empty for
        // kinds that need none.
        QTest::newRow("debian's package") << "/usr/bin/yt-dlp"
                                          << "" << SCRIPT << YtdlpInstall::SystemPackage << "";
        // The link target decides the kind here: the same script under the program's folder counts
        // as the system package because it resolves to the system location.
        QTest::newRow("a link beside the program to debian's")
            << "/opt/zelvo/yt-dlp"
            << "/usr/bin/yt-dlp" << SCRIPT << YtdlpInstall::SystemPackage << "";
        // For pip, a system or env first line gives plain python3, while a virtual environment's
        // interpreter in the first line is kept as its full path.
        QTest::newRow("pip for the user, the same script")
            << "/home/u/.local/bin/yt-dlp"
            << "" << SCRIPT << YtdlpInstall::Pip << "python3";
        QTest::newRow("pip in a virtual environment")
            << "/home/u/venv/bin/yt-dlp"
            << ""
            << QByteArray("#!/home/u/venv/bin/python3.11\nimport sys\nfrom yt_dlp import main\n")
            << YtdlpInstall::Pip << "/home/u/venv/bin/python3.11";
        QTest::newRow("pip through env")
            << "/usr/local/bin/yt-dlp"
            << "" << QByteArray("#!/usr/bin/env python3\nfrom yt_dlp import main\n")
            << YtdlpInstall::Pip << "python3";
        // pipx is recognised from its venvs path, whether in the link target or only in the
        // script's first line, and needs no Python for its update.
        QTest::newRow("pipx, a link into its environment")
            << "/home/u/.local/bin/yt-dlp"
            << "/home/u/.local/share/pipx/venvs/yt-dlp/bin/yt-dlp"
            << QByteArray("#!/home/u/.local/share/pipx/venvs/yt-dlp/bin/python\nimport sys\n"
                          "from yt_dlp import main\n")
            << YtdlpInstall::Pipx << "";
        QTest::newRow("pipx, copied script") << "/home/u/.local/bin/yt-dlp"
                                             << ""
                                             << QByteArray("#!/home/u/.local/pipx/venvs/yt-dlp/"
                                                           "bin/python\nfrom yt_dlp import main\n")
                                             << YtdlpInstall::Pipx << "";
        // The Homebrew kind is recognised through its Cellar paths in both the link target and the
        // first line.
        QTest::newRow("homebrew")
            << "/opt/homebrew/bin/yt-dlp"
            << "/opt/homebrew/Cellar/yt-dlp/2026.8.19/bin/yt-dlp"
            << QByteArray("#!/opt/homebrew/Cellar/yt-dlp/2026.8.19/libexec/bin/python\n"
                          "from yt_dlp import main\n")
            << YtdlpInstall::Homebrew << "";
        // The zip application is a release file wherever it lies, even where the same path with
        // the script means the system package.
        QTest::newRow("release zip application") << "/opt/zelvo/yt-dlp"
                                                 << "" << ZIPAPP << YtdlpInstall::ReleaseFile << "";
        QTest::newRow("release zip application in /usr/bin")
            << "/usr/bin/yt-dlp"
            << "" << ZIPAPP << YtdlpInstall::ReleaseFile << "";
        // The native release builds are recognised from their first bytes alone, whatever the
        // path.
        QTest::newRow("release for linux") << "/opt/zelvo/yt-dlp"
                                           << ""
                                           << QByteArray("\x7f"
                                                         "ELF\x02\x01\x01",
                                                         7)
                                           << YtdlpInstall::ReleaseFile << "";
        QTest::newRow("release for windows")
            << "C:\\Zelvo\\yt-dlp.exe"
            << "" << QByteArray("MZ\x90\0", 4) << YtdlpInstall::ReleaseFile << "";
        QTest::newRow("release for macos")
            << "/Applications/Zelvo/yt-dlp"
            << "" << QByteArray("\xca\xfe\xba\xbe\0\0", 6) << YtdlpInstall::ReleaseFile << "";
        // No bytes at all, or a shell script that does not import the module, gives Unknown.
        QTest::newRow("unreadable") << "/usr/bin/yt-dlp"
                                    << "" << QByteArray() << YtdlpInstall::Unknown << "";
        QTest::newRow("a shell wrapper") << "/usr/local/bin/yt-dlp"
                                         << "" << QByteArray("#!/bin/sh\nexec /opt/x/run \"$@\"\n")
                                         << YtdlpInstall::Unknown << "";
    }

    void installations()
    {
        QFETCH(QString, path);
        QFETCH(QString, target);
        QFETCH(QByteArray, head);
        QFETCH(YtdlpInstall, kind);
        QFETCH(QString, python);
        const YtdlpInstallation installation = zelvo::classify_ytdlp_install({path, target, head});
        QCOMPARE(installation.kind, kind);
        // The reported path is the one given in every row, not the link target.
        QCOMPARE(installation.path, path);
        QCOMPARE(installation.python, python);
    }

    // The gatherer on real files: a link is followed to its end, and no more than the head is
    // read from a big file.
    void update_instructions_data()
    {
        QTest::addColumn<YtdlpInstall>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("python");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("instruction");
        // The kinds that can update themselves share this lead-in, followed by their command.
        const QString command = QStringLiteral("update it with this command in a terminal: ");
        // The system package is not updated in place; the text offers a release file beside the
        // program or a user install through pipx instead.
        QTest::newRow("debian")
            << YtdlpInstall::SystemPackage << "/usr/bin/yt-dlp"
            << "" << false
            << "place the newest release file beside this program as yt-dlp, or install a "
               "current one for your user with: pipx install yt-dlp";
        QTest::newRow("release file")
            << YtdlpInstall::ReleaseFile << "/opt/zelvo/yt-dlp"
            << "" << false << command + QStringLiteral("/opt/zelvo/yt-dlp -U");
        // A path containing a blank is put in double quotes in the command.
        QTest::newRow("release file, path with a blank")
            << YtdlpInstall::ReleaseFile << "C:\\Program Files\\Zelvo\\yt-dlp.exe"
            << "" << true
            << command + QStringLiteral("\"C:\\Program Files\\Zelvo\\yt-dlp.exe\" -U");
        // pip runs through the python column's interpreter with -m pip, so a virtual environment
        // updates its own copy.
        QTest::newRow("pip") << YtdlpInstall::Pip << "/home/u/.local/bin/yt-dlp"
                             << "python3" << false
                             << command + QStringLiteral("python3 -m pip install -U yt-dlp");
        QTest::newRow("pip in a virtual environment")
            << YtdlpInstall::Pip << "/v/bin/yt-dlp"
            << "/v/bin/python" << false
            << command + QStringLiteral("/v/bin/python -m pip install -U yt-dlp");
        QTest::newRow("pipx") << YtdlpInstall::Pipx << "/home/u/.local/bin/yt-dlp"
                              << "" << false << command + QStringLiteral("pipx upgrade yt-dlp");
        QTest::newRow("homebrew") << YtdlpInstall::Homebrew << "/opt/homebrew/bin/yt-dlp"
                                  << "" << false << command + QStringLiteral("brew upgrade yt-dlp");
        QTest::newRow("unknown") << YtdlpInstall::Unknown << "/x/yt-dlp"
                                 << "" << false
                                 << "update it, or place the newest release file beside this "
                                    "program as yt-dlp.";
        // The Unknown kind's text differs when windows is true, naming the .exe and the program's
        // folder.
        QTest::newRow("unknown on windows")
            << YtdlpInstall::Unknown << "C:\\x\\yt-dlp.exe"
            << "" << true
            << "place the newest yt-dlp.exe from the yt-dlp releases page in this program's "
               "folder.";
    }

    void update_instructions()
    {
        QFETCH(YtdlpInstall, kind);
        QFETCH(QString, path);
        QFETCH(QString, python);
        QFETCH(bool, windows);
        QFETCH(QString, instruction);
        QCOMPARE(zelvo::update_instruction({kind, path, python}, windows), instruction);
    }

    void next_steps_data()
    {
        QTest::addColumn<FailureKind>("kind");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("menu_updates");
        // "menu": the menu entry's step; "kind": the kind's own; "old": this installation's
        // update with the version named; "terminal": this installation's update.
        QTest::addColumn<QString>("expected");
        // Kinds an update usually cures, with an old, a recent and an unknown version, once
        // where Menu → Update yt-dlp can update the yt-dlp in use and once where it cannot.
        for (const FailureKind kind : {FailureKind::Forbidden, FailureKind::BotCheck,
                                       FailureKind::YtdlpOutdated, FailureKind::FormatNotOffered}) {
            // The kind's name gives the prefix of its row names.
            const QByteArray name = zelvo::failure_kind_name(kind).toLatin1();
            // The kinds whose own step sends the user to the menu entry.
            const QString own_or_terminal =
                kind == FailureKind::Forbidden || kind == FailureKind::YtdlpOutdated
                    ? QStringLiteral("terminal")
                    : QStringLiteral("kind");
            // Each kind gets six rows: three versions, each with and without menu updates.
            for (const bool menu : {true, false}) {
                const QByteArray where = menu ? ", menu" : ", no menu";
                // QTest::newRow takes a const char pointer, so the name is built as a QByteArray
                // first.
                QTest::newRow((name + ", old" + where).constData())
                    << kind << "2023.03.04" << menu << (menu ? u"menu"_s : u"old"_s);
                QTest::newRow((name + ", recent" + where).constData())
                    << kind << "2026.12.01" << menu << (menu ? u"kind"_s : own_or_terminal);
                QTest::newRow((name + ", unknown" + where).constData())
                    << kind << "" << menu << (menu ? u"kind"_s : own_or_terminal);
            }
        }
        // An old version does not matter to a full disk or a missing video.
        for (const bool menu : {true, false}) {
            QTest::newRow(menu ? "disk full, old, menu" : "disk full, old, no menu")
                << FailureKind::DiskFull << "2023.03.04" << menu << u"kind"_s;
            QTest::newRow(menu ? "unavailable, old, menu" : "unavailable, old, no menu")
                << FailureKind::Unavailable << "2023.03.04" << menu << u"kind"_s;
            // A rate limit also keeps the kind's own step despite an old version.
            QTest::newRow(menu ? "rate limited, old, menu" : "rate limited, old, no menu")
                << FailureKind::RateLimited << "2023.03.04" << menu << u"kind"_s;
        }
    }

    void next_steps()
    {
        QFETCH(FailureKind, kind);
        QFETCH(QString, version);
        QFETCH(bool, menu_updates);
        QFETCH(QString, expected);
        const Failure failure = zelvo::make_failure(kind);
        // Every row uses the system package with no Python, so the "old" and "terminal" texts end
        // with its instruction.
        const YtdlpInstallation debian{YtdlpInstall::SystemPackage,
                                       QStringLiteral("/usr/bin/yt-dlp"), QString()};
        // Today is fixed so that the old version is more than 90 days back and the recent one
        // within 90 days. The empty version parses to no version, which acts as unknown.
        const QString step =
            zelvo::final_next_step(failure, zelvo::parse_ytdlp_version(version),
                                   QDate(2026, 12, 17), debian, false, menu_updates);
        // "menu" must match the literal menu text; "old" puts the version before the
        // installation's update text; "terminal" puts a hedge before it; and any other code keeps
        // the failure's own step.
        if (expected == QLatin1String("menu"))
            QCOMPARE(step,
                     QString::fromUtf8("Choose Menu \xe2\x86\x92 Update yt-dlp, then try again."));
        else if (expected == QLatin1String("old"))
            QCOMPARE(step, QStringLiteral("This yt-dlp (%1) is older than 90 days; ").arg(version) +
                               zelvo::update_instruction(debian, false));
        else if (expected == QLatin1String("terminal"))
            QCOMPARE(step, QStringLiteral("yt-dlp may be out of date; ") +
                               zelvo::update_instruction(debian, false));
        else
            QCOMPARE(step, failure.next_step);
        // Where the program cannot update this yt-dlp, no step sends the user to the menu.
        if (!menu_updates)
            QVERIFY2(!step.contains(QStringLiteral("Update yt-dlp")), qPrintable(step));
    }

    // The chain the runner follows with the 2026 build: its age warning in the output names
    // the version, and a 403 then says how to update the release file.
    void age_warning_feeds_the_step()
    {
        // The data directory macro and the path literal join into one string at compile time.
        QFile file(QStringLiteral(ZELVO_TEST_DATA_DIR "/yt-dlp-errors/2026.08.19/http-403.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        zelvo::FailureEvidence evidence;
        zelvo::LineSplitter splitter;
        // Only lines that ended are fed to the evidence; finish is not called here.
        for (const QByteArray &line : splitter.feed(file.readAll()))
            evidence.add_line(QString::fromLocal8Bit(line));
        // classify must find a failure in these lines, or the test stops here.
        const std::optional<Failure> failure = evidence.classify(1);
        QVERIFY(failure);
        const YtdlpInstallation release{YtdlpInstall::ReleaseFile,
                                        QStringLiteral("/opt/zelvo/yt-dlp"), QString()};
        // The version comes only from the warning line in the recorded output; without the warning
        // the step could not name it.
        const auto warned = zelvo::parse_age_warning(evidence.age_warning_version());
        // With no menu updates and a version over 90 days old, the step names the version and the
        // release file's -U command.
        QCOMPARE(
            zelvo::final_next_step(*failure, warned, QDate(2026, 12, 17), release, false, false),
            QStringLiteral("This yt-dlp (2026.08.19) is older than 90 days; update it with "
                           "this command in a terminal: /opt/zelvo/yt-dlp -U"));
        // Where the program can update it, the menu entry does it.
        QCOMPARE(
            zelvo::final_next_step(*failure, warned, QDate(2026, 12, 17), release, false, true),
            zelvo::UPDATE_YTDLP_STEP);
    }

    void debug_text()
    {
        const QDate today(2026, 12, 17);
        // The debug text adds "(older than 90 days)" only for an old version, and says "unknown"
        // when there is no version.
        QCOMPARE(zelvo::ytdlp_version_debug_text(
                     zelvo::parse_ytdlp_version(QStringLiteral("2023.03.04")), today),
                 QStringLiteral("yt-dlp version: 2023.03.04 (older than 90 days)\n"));
        QCOMPARE(zelvo::ytdlp_version_debug_text(
                     zelvo::parse_ytdlp_version(QStringLiteral("2026.12.01")), today),
                 QStringLiteral("yt-dlp version: 2026.12.01\n"));
        QCOMPARE(zelvo::ytdlp_version_debug_text(std::nullopt, today),
                 QStringLiteral("yt-dlp version: unknown\n"));
    }
};

QTEST_GUILESS_MAIN(TestYtdlpVersion)
#include "test_ytdlp_version.moc"
