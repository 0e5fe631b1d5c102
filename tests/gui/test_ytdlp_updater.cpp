// Menu → Update yt-dlp and the look for a newer yt-dlp in the background, through the real
// window, against a stand-in release folder on a local HTTPS server with a throwaway authority
// and a throwaway signing key. Releases are small stand-ins that act as yt-dlp does.

#include "base/tool_lookup.h"
#include "base/ytdlp_own_copy.h"
#include "gui/my_app.h"
#include "gui/widgets.h"
#include "gui/ytdlp_updater.h"
#include "support/file_entries.h"
#include "support/openpgp_test_key.h"
#include "support/recording_desktop.h"
#include "support/test_server.h"
#include "support/test_window.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <mutex>

#include <unistd.h>

using namespace zelvo;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Box = zelvo::test::RecordingDesktop::Box;
using zelvo::test::OpenPgpTestKey;
using zelvo::test::StreamedAnswer;
using zelvo::test::TestCertificates;
using zelvo::test::TestServer;

Q_DECLARE_METATYPE(YtdlpUpdatePlan)

namespace {

constexpr int LONG_WAIT_MS = 60'000;
const QByteArray SUMS_PATH = "/releases/SHA2-256SUMS";
const QByteArray SIGNATURE_PATH = "/releases/SHA2-256SUMS.sig";
const QByteArray FILE_PATH = "/releases/yt-dlp";
const QString ARROW = QString(QChar(0x2192));

// A stand-in release of yt-dlp: it answers `--version` with its version, offers no
// impersonation, and downloads by its last argument: "outdated" fails as an old yt-dlp does on
// a site that changed; anything else is saved as "<argument>.mp4".
QByteArray fake_release(const QByteArray &version, const QByteArray &tag = {})
{
    return "#!/bin/sh\n# stand-in yt-dlp " + version + ' ' + tag +
           "\nfor a in \"$@\"; do\n  case \"$a\" in\n    --version) echo " + version +
           "; exit 0 ;;\n    --list-impersonate-targets) exit 1 ;;\n  esac\n  last=\"$a\"\n"
           "done\ncase \"$last\" in\n*outdated*)\n  echo 'ERROR: [generic] x: Unable to extract "
           "title; please report this issue'\n  exit 1 ;;\nesac\necho \"[download] Destination: "
           "$last.mp4\"\n: > \"$last.mp4\"\necho '[download] 100% of 1.00KiB'\nexit 0\n";
}

QByteArray sha256_hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_file(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return !executable ||
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The own copy's folder as an update may change it: every file but the last look's mark and
// the lock, byte for byte.
QMap<QString, QByteArray> folder_state(const QString &folder)
{
    QMap<QString, QByteArray> state;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (name != LAST_CHECK_FILE && !name.endsWith(QLatin1String(".lock")))
            state.insert(name, read_file(dir.filePath(name)));
    }
    return state;
}

// Runs a program and waits; its complaint when it failed.
QString run_tool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") +
               QString::fromLocal8Bit(process.readAll()).trimmed();
    return {};
}

// A zip application like yt-dlp's, acting as yt-dlp: `--version`, no impersonation, and a
// download that imports the archive's thirty modules one after another, as yt-dlp loads its
// parts, printing each module's tag; after ten it waits until the file named by its last
// argument exists. A padding file of `padding` bytes lays the modules out at offsets of their
// own, so that a file replaced under a running copy would break it.
const char *const MAKE_ZIP_YTDLP = R"(
import os, sys, tempfile, zipapp
target, version, tag, padding = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with tempfile.TemporaryDirectory() as source:
    with open(os.path.join(source, 'aaa_padding.bin'), 'wb') as f:
        f.write(os.urandom(padding))
    for i in range(30):
        with open(os.path.join(source, 'part%02d.py' % i), 'w') as f:
            f.write('TAG = %r\n' % tag + '# %s\n' % ('x' * (1000 + 37 * i)))
    with open(os.path.join(source, '__main__.py'), 'w') as f:
        f.write('''import importlib, os, sys, time
if '--version' in sys.argv:
    print(%r)
    sys.exit(0)
if '--list-impersonate-targets' in sys.argv:
    sys.exit(1)
go = sys.argv[-1]
print('[download] Destination: clip.mp4', flush=True)
for i in range(30):
    if i == 10:
        waited = 0
        while not os.path.exists(go):
            time.sleep(0.02)
            waited += 1
            if waited > 3000:
                sys.exit(3)
    part = importlib.import_module('part%%02d' %% i)
    print(part.TAG, flush=True)
open('clip.mp4', 'w').close()
''' % version)
    zipapp.create_archive(source, target, interpreter='/usr/bin/env python3')
)";

// The probe stands in, so that the tests need no video; it notes which yt-dlp it was given.
class NotingProbe {
public:
    ProbeFunction function()
    {
        return [this](const QString &ytdlp, const QString &, const QString &,
                      std::chrono::milliseconds, const std::atomic_bool *) {
            std::lock_guard lock(mutex_);
            calls_.append(ytdlp);
            ProbeOutcome outcome;
            outcome.info = SourceInfo{1048576, 640, 360, QStringLiteral("mp4")};
            return outcome;
        };
    }
    QStringList calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    QStringList calls_;
};

} // namespace

class TestYtdlpUpdater : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void plan_for_the_yt_dlp_in_use_data();
    void plan_for_the_yt_dlp_in_use();
    void retry_advice_data();
    void retry_advice();
    void menu_boxes_data();
    void menu_boxes();
    void cancel_during_a_trickling_fetch();
    void file_beside_the_program_is_replaced();
    void file_beside_the_program_is_busy();
    void file_beside_the_program_cannot_be_changed_data();
    void file_beside_the_program_cannot_be_changed();
    void looked_after_at_start_data();
    void looked_after_at_start();
    void failure_leads_to_a_refresh_and_advice();
    void running_download_keeps_its_file();

private:
    QString path(const QString &relative) const { return work_->filePath(relative); }
    QString app_dir() const { return path(QStringLiteral("app")); }
    QString own_folder() const { return path(QStringLiteral("own")); }
    // The release folder serves `file` as the newest release, signed by `signer` unless told.
    void publish(const QByteArray &file, const OpenPgpTestKey *by = nullptr);
    // The own copy as an earlier update left it.
    bool install_first(const QByteArray &file);
    MyApp *make_app(std::chrono::milliseconds first_check_delay = 1h);
    void choose_update();
    void wait_for_update();
    QString status_log() const { return app_->ytdlp_status_log->toPlainText(); }
    QString debug_log() const { return app_->ytdlp_debug_log->toPlainText(); }
    void add_and_start(const QString &url);
    void wait_for_run_end();
    // Makes `folder` one that cannot be written, in two steps around filling it: for root a
    // small file system of its own, made read-only after; for others, no write permission.
    // Empty on success, else why not.
    QString prepare_read_only(const QString &folder);
    QString seal_read_only(const QString &folder);

    QTemporaryDir certificate_dir_;
    TestCertificates certificates_;
    std::unique_ptr<OpenPgpTestKey> signer_;
    std::unique_ptr<OpenPgpTestKey> stranger_;

    std::unique_ptr<QTemporaryDir> work_;
    std::unique_ptr<TestServer> server_;
    YtdlpUpdateSettings settings_;
    QString ffmpeg_;
    NotingProbe probe_;
    test::RecordingDesktop desktop_;
    std::unique_ptr<QMainWindow> window_;
    MyApp *app_ = nullptr;
    QStringList mounted_;
};

void TestYtdlpUpdater::initTestCase()
{
    QVERIFY(certificate_dir_.isValid());
    const QString error = certificates_.make(certificate_dir_.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QString key_error;
    OpenPgpTestKey::Options quick;
    quick.type = QStringLiteral("EDDSA");
    signer_ = OpenPgpTestKey::make(QStringLiteral("stand-in release signer"), quick, &key_error);
    QVERIFY2(signer_, qPrintable(key_error));
    stranger_ = OpenPgpTestKey::make(QStringLiteral("stranger"), quick, &key_error);
    QVERIFY2(stranger_, qPrintable(key_error));
}

void TestYtdlpUpdater::init()
{
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid());
    QVERIFY(QDir().mkpath(app_dir()));
    server_ = std::make_unique<TestServer>(TestServer::Kind::Https, certificates_.server,
                                           certificates_.server_key);
    QVERIFY(server_->start());
    settings_ = {};
    settings_.releases_url = server_->base_url() + QStringLiteral("/releases");
    settings_.signing_key = signer_->public_key();
    settings_.folder = own_folder();
    settings_.release_file = {QStringLiteral("yt-dlp"), {}};
    settings_.extra_ca_certificates = {certificates_.ca};
    settings_.list_limits = {2s, 10s, 64 * 1024};
    settings_.release_limits = {2s, 30s, 16 * 1024 * 1024};
    settings_.version_limit = 20s;
    ffmpeg_ = path(QStringLiteral("tools/ffmpeg"));
    QVERIFY(zelvo_test::make_entry(ffmpeg_, QStringLiteral("exe")));
    desktop_ = {};
}

void TestYtdlpUpdater::cleanup()
{
    window_.reset();
    app_ = nullptr;
    server_.reset();
    for (const QString &folder : std::as_const(mounted_))
        run_tool(QStringLiteral("umount"), {QStringLiteral("-l"), folder});
    mounted_.clear();
    work_.reset();
}

void TestYtdlpUpdater::publish(const QByteArray &file, const OpenPgpTestKey *by)
{
    const QByteArray sums =
        sha256_hex("another system's file") + "  yt-dlp.exe\n" + sha256_hex(file) + "  yt-dlp\n";
    server_->answer(SUMS_PATH, TestServer::response(200, sums));
    server_->answer(SIGNATURE_PATH,
                    TestServer::response(200, (by ? by : signer_.get())->sign(sums)));
    server_->answer(FILE_PATH, TestServer::response(200, file));
}

bool TestYtdlpUpdater::install_first(const QByteArray &file)
{
    publish(file);
    const YtdlpUpdateResult result = update_ytdlp(settings_);
    if (result.outcome != YtdlpUpdateOutcome::Installed)
        qWarning().noquote() << "the first install failed:" << result.reason << result.detail;
    return result.outcome == YtdlpUpdateOutcome::Installed;
}

MyApp *TestYtdlpUpdater::make_app(std::chrono::milliseconds first_check_delay)
{
    test::TestWindowSetup s;
    const QString app = app_dir();
    s.values = test::test_values(app, tool_location(app, QStringLiteral("yt-dlp"), false), ffmpeg_);
    s.control = system_process_control();
    s.probe = probe_.function();
    // The program's own lookup, with this test's folders.
    s.locate_tools = [app, own = own_folder(), ffmpeg = ffmpeg_] {
        return ToolPaths{look_up_ytdlp(app, false, own).location, ffmpeg};
    };
    s.own_ytdlp.folder = own_folder();
    s.own_ytdlp.settings = [settings = settings_] { return settings; };
    s.own_ytdlp.first_check_delay = first_check_delay;
    test::TestWindow window = test::make_test_window(desktop_, s);
    window_ = std::move(window.root);
    app_ = window.app;
    window_->show();
    return app_;
}

void TestYtdlpUpdater::choose_update()
{
    QAction *entry = app_->menu->findChild<QAction *>(QStringLiteral("menu_update_ytdlp"));
    QVERIFY(entry);
    entry->trigger();
}

void TestYtdlpUpdater::wait_for_update()
{
    QTRY_VERIFY_WITH_TIMEOUT(!app_->ytdlp_updater()->updating(), LONG_WAIT_MS);
}

void TestYtdlpUpdater::add_and_start(const QString &url)
{
    app_->url_entry->setText(url);
    app_->dest_entry->setText(path(QStringLiteral("videos")));
    app_->add_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(app_->pending_probes() == 0, LONG_WAIT_MS);
    app_->start_btn->click();
    QVERIFY2(app_->queue()->running(), qPrintable(desktop_.box_texts().join(u'\n')));
}

void TestYtdlpUpdater::wait_for_run_end()
{
    QTRY_VERIFY_WITH_TIMEOUT(!app_->queue()->running() &&
                                 status_log().endsWith(QStringLiteral("Queue finished.\n")),
                             LONG_WAIT_MS);
}

QString TestYtdlpUpdater::prepare_read_only(const QString &folder)
{
    if (::geteuid() != 0)
        return {};
    // Root may write anywhere but on a read-only file system.
    const QString mounted =
        run_tool(QStringLiteral("mount"),
                 {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                  QStringLiteral("size=1m"), QStringLiteral("tmpfs"), folder});
    if (!mounted.isEmpty())
        return mounted;
    mounted_.append(folder);
    return {};
}

QString TestYtdlpUpdater::seal_read_only(const QString &folder)
{
    if (::geteuid() == 0)
        return run_tool(QStringLiteral("mount"),
                        {QStringLiteral("-o"), QStringLiteral("remount,ro"), folder});
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner)
               ? QString()
               : QStringLiteral("cannot change the folder's permissions");
}

void TestYtdlpUpdater::plan_for_the_yt_dlp_in_use_data()
{
    QTest::addColumn<QString>("entry"); // "name=kind" under the program's folder, or empty
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("read_only");
    QTest::addColumn<YtdlpUpdatePlan>("plan");
    QTest::newRow("the bare name")
        << QString() << u"yt-dlp"_s << false << false << YtdlpUpdatePlan::OwnCopy;
    QTest::newRow("the own copy") << QString() << u"{own}/yt-dlp-2026.01.01"_s << false << false
                                  << YtdlpUpdatePlan::OwnCopy;
    QTest::newRow("a file beside the program")
        << u"yt-dlp=exe"_s << u"{app}/yt-dlp"_s << false << false << YtdlpUpdatePlan::ReplaceBeside;
    QTest::newRow("a link beside the program") << u"yt-dlp=link-exe"_s << u"{app}/yt-dlp"_s << false
                                               << false << YtdlpUpdatePlan::BesideLink;
    QTest::newRow("a file beside the program in a folder that cannot be written")
        << u"yt-dlp=exe"_s << u"{app}/yt-dlp"_s << false << true << YtdlpUpdatePlan::BesideReadOnly;
    // The Windows rule, on this system: "{app}\\yt-dlp.exe" is a file of that name beside the
    // program's folder.
    QTest::newRow("windows: no yt-dlp.exe beside the program")
        << QString() << u"{app}\\yt-dlp.exe"_s << true << false << YtdlpUpdatePlan::OwnCopy;
    QTest::newRow("windows: yt-dlp.exe beside the program")
        << u"../app\\yt-dlp.exe=plain"_s << u"{app}\\yt-dlp.exe"_s << true << false
        << YtdlpUpdatePlan::ReplaceBeside;
}

void TestYtdlpUpdater::plan_for_the_yt_dlp_in_use()
{
    QFETCH(QString, entry);
    QFETCH(QString, location);
    QFETCH(bool, windows);
    QFETCH(bool, read_only);
    QFETCH(YtdlpUpdatePlan, plan);
    const QString app = app_dir();
    if (read_only) {
        const QString error = prepare_read_only(app);
        if (!error.isEmpty())
            QSKIP(qPrintable(QStringLiteral("a folder that cannot be written: ") + error));
    }
    if (!entry.isEmpty())
        QVERIFY(zelvo_test::make_entries(QDir(app), {entry}));
    if (read_only) {
        const QString sealed = seal_read_only(app);
        QVERIFY2(sealed.isEmpty(), qPrintable(sealed));
    }
    const auto writable = qScopeGuard([&app] {
        QFile::setPermissions(app, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    location.replace(QLatin1String("{app}"), app).replace(QLatin1String("{own}"), own_folder());
    QCOMPARE(plan_ytdlp_update(location, app, windows), plan);
}

void TestYtdlpUpdater::retry_advice_data()
{
    QTest::addColumn<QList<TaskState>>("states");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("advice");
    const QString from_top = u"What to do: The new yt-dlp is ready. Press Start Queue: the queue "
                             "runs again from the top, and the failed downloads with it.\n"_s;
    const QString twice = u"What to do: The new yt-dlp is ready. Press Start Queue to finish the "
                          "rest of the queue, then press it once more: the queue then runs again "
                          "from the top, and the failed downloads with it.\n"_s;
    using S = TaskState;
    QTest::newRow("the run ended on its last task")
        << QList<S>{S::Done, S::Failed, S::Done} << 2 << from_top;
    QTest::newRow("the failed task was the last") << QList<S>{S::Done, S::Failed} << 1 << from_top;
    // The next Start takes the tasks after the index first.
    QTest::newRow("stopped before the end")
        << QList<S>{S::Failed, S::Stopped, S::Done} << 1 << twice;
    QTest::newRow("a task added during the run")
        << QList<S>{S::Failed, S::Done, S::Waiting} << 1 << twice;
    QTest::newRow("no failed task left") << QList<S>{S::Done, S::Stopped} << 1 << QString();
}

void TestYtdlpUpdater::retry_advice()
{
    QFETCH(QList<TaskState>, states);
    QFETCH(int, index);
    QFETCH(QString, advice);
    QCOMPARE(ytdlp_retry_advice(states, index), advice);
}

void TestYtdlpUpdater::menu_boxes_data()
{
    QTest::addColumn<bool>("copy_before"); // the own copy 2026.01.01 is in use
    QTest::addColumn<QString>("served");   // "v1", "v2", "v2 by a stranger", "v2 altered", "none"
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("in_use"); // the own copy's version afterwards; empty: none
    const QString not_changed = u"\n\nThe yt-dlp in use has not changed.\n\nWhat to do: "_s;
    QTest::newRow("installed") << false << u"v1"_s << u"info"_s
                               << u"yt-dlp 2026.01.01 is now ready; the next download uses it."_s
                               << u"2026.01.01"_s;
    QTest::newRow("newer") << true << u"v2"_s << u"info"_s
                           << u"yt-dlp 2026.02.02 is now ready; the next download uses it."_s
                           << u"2026.02.02"_s;
    QTest::newRow("up to date") << true << u"v1"_s << u"info"_s
                                << u"yt-dlp is already up to date (version 2026.01.01)."_s
                                << u"2026.01.01"_s;
    QTest::newRow("signed by another key")
        << true << u"v2 by a stranger"_s << u"error"_s
        << u"The list of yt-dlp's files does not carry yt-dlp's signature, so nothing was "
           "installed."_s +
               not_changed + u"Try again later."_s
        << u"2026.01.01"_s;
    QTest::newRow("not the signed file")
        << true << u"v2 altered"_s << u"error"_s
        << u"The downloaded file is not the yt-dlp that yt-dlp signed, so it was not installed."_s +
               not_changed + u"Try again later."_s
        << u"2026.01.01"_s;
    // With no yt-dlp anywhere, the box does not speak of one in use.
    QTest::newRow("no server, no yt-dlp yet")
        << false << u"none"_s << u"error"_s
        << u"yt-dlp's download site refused the connection.\n\nNothing was installed.\n\nWhat to "
           "do: Check the internet connection, then try again."_s
        << QString();
}

// Each way the entry ends, in its box; the own copy changes only with a new release.
void TestYtdlpUpdater::menu_boxes()
{
    QFETCH(bool, copy_before);
    QFETCH(QString, served);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, in_use);
    // No yt-dlp on the search path, so that the own copy is all there is.
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    zelvo_test::EnvGuard path_guard("PATH");
    qputenv("PATH", QFile::encodeName(empty.path()));

    if (copy_before)
        QVERIFY(install_first(fake_release("2026.01.01")));
    const QMap<QString, QByteArray> before = folder_state(own_folder());
    if (served == QLatin1String("v1")) {
        publish(fake_release("2026.01.01"));
    } else if (served == QLatin1String("v2")) {
        publish(fake_release("2026.02.02"));
    } else if (served == QLatin1String("v2 by a stranger")) {
        publish(fake_release("2026.02.02"), stranger_.get());
    } else if (served == QLatin1String("v2 altered")) {
        publish(fake_release("2026.02.02"));
        server_->answer(FILE_PATH, TestServer::response(200, fake_release("2026.02.02", "evil")));
    } else {
        settings_.releases_url = u"https://127.0.0.1:1/releases"_s;
    }
    make_app();
    choose_update();
    // The window goes on meanwhile: the entry only starts the update.
    QVERIFY(app_->ytdlp_updater()->updating() || !desktop_.boxes.isEmpty());
    wait_for_update();

    QCOMPARE(desktop_.boxes, (QList<Box>{{kind, UPDATE_YTDLP_TITLE, text}}));
    const std::optional<OwnYtdlp> own = find_own_ytdlp(own_folder());
    QCOMPARE(own ? own->version : QString(), in_use);
    QVERIFY(!app_->ytdlp_updater()->progress_dialog());
    if (kind == QLatin1String("info") && text.contains(QLatin1String("now ready"))) {
        // The status log says so too, and the next Add takes the new copy.
        QTRY_COMPARE(status_log(), text + u'\n');
        app_->url_entry->setText(u"https://example.invalid/v"_s);
        app_->dest_entry->setText(path(QStringLiteral("videos")));
        app_->add_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(app_->pending_probes() == 0, LONG_WAIT_MS);
        QCOMPARE(probe_.calls().constLast(), own->path);
    } else {
        QCOMPARE(status_log(), QString());
        if (copy_before)
            QVERIFY(folder_state(own_folder()) == before);
    }
}

// Cancel while the release comes in a byte at a time: the window keeps its turns all along, the
// dialog goes, no box follows and the copy in use stays as it was.
void TestYtdlpUpdater::cancel_during_a_trickling_fetch()
{
    QVERIFY(install_first(fake_release("2026.01.01")));
    const QMap<QString, QByteArray> before = folder_state(own_folder());
    const QByteArray next = fake_release("2026.02.02");
    publish(next);
    server_->answer(FILE_PATH, StreamedAnswer{"HTTP/1.1 200 OK\r\nContent-Length: " +
                                                  QByteArray::number(next.size()) +
                                                  "\r\nConnection: close\r\n\r\n",
                                              "#", next.size(), 200ms});
    make_app();
    int turns = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&turns] { ++turns; });
    ticker.start(10);

    choose_update();
    QProgressDialog *dialog = app_->ytdlp_updater()->progress_dialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(dialog->labelText().startsWith(u"Downloading yt-dlp"_s) &&
                                 dialog->value() >= 0,
                             LONG_WAIT_MS);
    const int turns_then = turns;
    // Still coming in: the bar moves while the window keeps its turns.
    QTRY_VERIFY_WITH_TIMEOUT(turns > turns_then + 5, LONG_WAIT_MS);
    QVERIFY(app_->ytdlp_updater()->updating());
    // Choosing the entry again joins the update under way.
    choose_update();
    QCOMPARE(app_->ytdlp_updater()->progress_dialog(), dialog);

    auto *cancel = dialog->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), u"Cancel"_s);
    QTest::mouseClick(cancel, Qt::LeftButton);
    wait_for_update();
    QVERIFY(!app_->ytdlp_updater()->progress_dialog());
    QVERIFY2(desktop_.boxes.isEmpty(), qPrintable(desktop_.box_texts().join(u'\n')));
    QVERIFY(folder_state(own_folder()) == before);
    QCOMPARE(find_own_ytdlp(own_folder())->version, u"2026.01.01"_s);
    QCOMPARE(status_log(), QString());
}

// A yt-dlp beside the program that the user may change is the one the entry updates, checked
// as the own copy is; the one it replaces stays beside it. The own copy is left alone.
void TestYtdlpUpdater::file_beside_the_program_is_replaced()
{
    const QString beside = QDir(app_dir()).filePath(u"yt-dlp"_s);
    const QByteArray old = fake_release("2025.01.01");
    QVERIFY(write_file(beside, old, true));
    const QByteArray next = fake_release("2026.01.01");
    publish(next);
    make_app();
    choose_update();
    wait_for_update();
    QCOMPARE(desktop_.boxes,
             (QList<Box>{{u"info"_s, UPDATE_YTDLP_TITLE,
                          u"yt-dlp 2026.01.01 is now ready; the next download uses it.\n\nThe "
                          "yt-dlp it replaced is kept as "_s +
                              beside + u".previous."_s}}));
    QCOMPARE(read_file(beside), next);
    QVERIFY(QFileInfo(beside).isExecutable());
    QCOMPARE(read_file(beside + u".previous"_s), old);
    QVERIFY(!QFileInfo::exists(own_folder()));
    // Nothing of the update's own is left beside the program.
    QCOMPARE(QDir(app_dir()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{u"yt-dlp"_s, u"yt-dlp.previous"_s}));

    // The next download runs it.
    add_and_start(u"after"_s);
    wait_for_run_end();
    QVERIFY2(debug_log().contains(u"yt-dlp: "_s + beside + u'\n'), qPrintable(debug_log()));
    QVERIFY2(debug_log().contains(u"yt-dlp version: 2026.01.01"_s), qPrintable(debug_log()));

    desktop_.boxes.clear();
    choose_update();
    wait_for_update();
    QCOMPARE(desktop_.boxes,
             (QList<Box>{{u"info"_s, UPDATE_YTDLP_TITLE, u"yt-dlp is already up to date."_s}}));
    QCOMPARE(read_file(beside + u".previous"_s), old);
}

// While a download runs it, the file beside the program is not touched, and nothing is fetched.
void TestYtdlpUpdater::file_beside_the_program_is_busy()
{
    const QString beside = QDir(app_dir()).filePath(u"yt-dlp"_s);
    // Its download waits until a file appears.
    const QByteArray waiting =
        "#!/bin/sh\nfor a in \"$@\"; do\n  case \"$a\" in\n    --version) echo 2025.01.01; exit "
        "0 ;;\n    --list-impersonate-targets) exit 1 ;;\n  esac\n  last=\"$a\"\ndone\nwhile [ ! "
        "-e \"$last\" ]; do sleep 0.05; done\nexit 0\n";
    QVERIFY(write_file(beside, waiting, true));
    publish(fake_release("2026.01.01"));
    make_app();
    const QString go = path(u"go"_s);
    add_and_start(go);
    choose_update();
    QCOMPARE(desktop_.boxes,
             (QList<Box>{{u"info"_s, UPDATE_YTDLP_TITLE,
                          u"yt-dlp is busy: a download or Add to Queue is using it, and the "
                          "yt-dlp beside the program can only be replaced while nothing uses "
                          "it.\n\nTry again when the queue has finished."_s}}));
    QVERIFY(!app_->ytdlp_updater()->updating());
    QVERIFY(server_->requests().isEmpty());
    QCOMPARE(read_file(beside), waiting);
    QVERIFY(write_file(go, {}));
    wait_for_run_end();
}

void TestYtdlpUpdater::file_beside_the_program_cannot_be_changed_data()
{
    QTest::addColumn<QString>("kind"); // "link" or "read-only"
    QTest::newRow("a link") << u"link"_s;
    QTest::newRow("a folder that cannot be written") << u"read-only"_s;
}

// The entry says plainly that it cannot, with one thing to do, and fetches nothing.
void TestYtdlpUpdater::file_beside_the_program_cannot_be_changed()
{
    QFETCH(QString, kind);
    const QString app = app_dir();
    const QString beside = QDir(app).filePath(u"yt-dlp"_s);
    QString text;
    if (kind == QLatin1String("link")) {
        const QString target = path(u"elsewhere/yt-dlp"_s);
        QVERIFY(QDir().mkpath(path(u"elsewhere"_s)));
        QVERIFY(write_file(target, fake_release("2025.01.01"), true));
        QVERIFY(QFile::link(target, beside));
        text = u"The yt-dlp in use is a link beside this program ("_s + beside + u' ' + ARROW +
               u' ' + target +
               u"), which the program does not change.\n\nThe yt-dlp in use has not "
               "changed.\n\nWhat to do: Remove that link, then choose Menu "_s +
               ARROW + u" Update yt-dlp again."_s;
    } else {
        const QString error = prepare_read_only(app);
        if (!error.isEmpty())
            QSKIP(qPrintable(u"a folder that cannot be written: "_s + error));
        QVERIFY(write_file(beside, fake_release("2025.01.01"), true));
        const QString sealed = seal_read_only(app);
        QVERIFY2(sealed.isEmpty(), qPrintable(sealed));
    }
    if (kind != QLatin1String("link")) {
        text = u"The yt-dlp in use is the file beside this program ("_s + beside +
               u"), which you may not change, so the program cannot update it. A copy of its own "
               "would not be used while that file is there.\n\nThe yt-dlp in use has not "
               "changed.\n\nWhat to do: Update it as an administrator, with this command in a "
               "terminal: sudo "_s +
               beside + u" -U"_s;
    }
    const auto writable = qScopeGuard([&app] {
        QFile::setPermissions(app, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    publish(fake_release("2026.01.01"));
    make_app();
    choose_update();
    wait_for_update();
    QVERIFY2(desktop_.boxes == (QList<Box>{{u"error"_s, UPDATE_YTDLP_TITLE, text}}),
             qPrintable(desktop_.box_texts().join(u'\n')));
    QVERIFY(server_->requests().isEmpty());
    QCOMPARE(read_file(beside), fake_release("2025.01.01"));
    QVERIFY(!QFileInfo::exists(own_folder()));
}

void TestYtdlpUpdater::looked_after_at_start_data()
{
    QTest::addColumn<int>("hours_ago"); // the last look; -1: never
    QTest::addColumn<bool>("looks");
    QTest::newRow("last look an hour ago") << 1 << false;
    QTest::newRow("last look seven hours ago") << 7 << true;
    QTest::newRow("no look noted") << -1 << true;
}

// Once the own copy exists, each start looks for a newer release when the last look is old
// enough; a new one is in use at once and the status log says so in one line.
void TestYtdlpUpdater::looked_after_at_start()
{
    QFETCH(int, hours_ago);
    QFETCH(bool, looks);
    QVERIFY(install_first(fake_release("2026.01.01")));
    const QString mark = QDir(own_folder()).filePath(LAST_CHECK_FILE);
    if (hours_ago < 0) {
        QVERIFY(QFile::remove(mark));
    } else {
        QFile file(mark);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600LL * hours_ago),
                                 QFileDevice::FileModificationTime));
    }
    publish(fake_release("2026.02.02"));
    const qsizetype requests_before = server_->requests().size();
    if (!looks) {
        make_app();
        // Decided at once, as the start's timer would: no look at the network.
        app_->ytdlp_updater()->check_after_start();
        QVERIFY(!app_->ytdlp_updater()->updating());
        QCOMPARE(server_->requests().size(), requests_before);
        QCOMPARE(find_own_ytdlp(own_folder())->version, u"2026.01.01"_s);
        return;
    }
    // The start's own timer starts the look.
    make_app(0ms);
    QTRY_COMPARE_WITH_TIMEOUT(status_log(),
                              u"yt-dlp 2026.02.02 is now ready; the next download uses it.\n"_s,
                              LONG_WAIT_MS);
    wait_for_update();
    QVERIFY(desktop_.boxes.isEmpty());
    QCOMPARE(find_own_ytdlp(own_folder())->version, u"2026.02.02"_s);
    // Looked at again only hours later.
    QVERIFY(!is_check_due(last_check_time(own_folder()), QDateTime::currentDateTime(),
                          YTDLP_CHECK_INTERVAL));
}

// A download that fails as an old yt-dlp does leads to a look at once; the new yt-dlp is ready
// and the advice after the run says what Start Queue then does, which is what it does.
void TestYtdlpUpdater::failure_leads_to_a_refresh_and_advice()
{
    QVERIFY(install_first(fake_release("2026.01.01")));
    // The look at start was long ago.
    {
        QFile mark(QDir(own_folder()).filePath(LAST_CHECK_FILE));
        QVERIFY(mark.open(QIODevice::ReadWrite));
        QVERIFY(mark.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    }
    publish(fake_release("2026.02.02"));
    make_app();
    add_and_start(u"outdated"_s);
    wait_for_run_end();
    QTRY_VERIFY_WITH_TIMEOUT(status_log().contains(u"What to do: The new yt-dlp is ready."_s),
                             LONG_WAIT_MS);
    wait_for_update();
    const QString log = status_log();
    QVERIFY2(log.contains(u"What to do: Choose Menu "_s + ARROW +
                          u" Update yt-dlp, then try again.\n"_s),
             qPrintable(log));
    // The update may end before or after the run does; the advice comes once the run is over.
    const QString ready = u"yt-dlp 2026.02.02 is now ready; "_s;
    QVERIFY2(log.contains(ready + u"the next download uses it.\n"_s) ||
                 log.contains(ready + u"downloads use it from the next Start Queue.\n"_s),
             qPrintable(log));
    QVERIFY2(log.indexOf(u"Queue finished.\n"_s) < log.indexOf(u"What to do: The new"_s),
             qPrintable(log));
    QVERIFY2(log.endsWith(u"What to do: The new yt-dlp is ready. Press Start Queue: the queue runs "
                          "again from the top, and the failed downloads with it.\n"_s),
             qPrintable(log));
    QVERIFY(desktop_.boxes.isEmpty());

    // As said: Start takes the failed download again, with the new yt-dlp. The stand-in fails
    // for this address whatever its version, so that only its path tells which ran.
    app_->start_btn->click();
    wait_for_run_end();
    const QString v2 = QDir(own_folder()).filePath(u"yt-dlp-2026.02.02"_s);
    QVERIFY2(debug_log().contains(u"yt-dlp: "_s + v2 + u'\n'), qPrintable(debug_log()));
    QVERIFY2(status_log().startsWith(u"Starting download 1/1\n"_s), qPrintable(status_log()));
}

// A download that runs while two newer releases come in finishes with the file it started
// with: each release is a file of its own, and the one the download runs is removed only once
// the run is over.
void TestYtdlpUpdater::running_download_keeps_its_file()
{
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (python.isEmpty())
        QSKIP("needs python3 to run zip applications");
    QStringList files;
    for (const auto &[version, tag, padding] :
         {std::tuple{"2026.01.01", "first", "1000"}, std::tuple{"2026.02.02", "second", "150000"},
          std::tuple{"2026.03.03", "third", "70000"}}) {
        files.append(path(QString::fromLatin1(tag)));
        const QString made =
            run_tool(python, {u"-c"_s, QString::fromUtf8(MAKE_ZIP_YTDLP), files.constLast(),
                              QString::fromLatin1(version), QString::fromLatin1(tag),
                              QString::fromLatin1(padding)});
        QVERIFY2(made.isEmpty(), qPrintable(made));
    }
    QVERIFY(install_first(read_file(files[0])));
    const QString first = find_own_ytdlp(own_folder())->path;
    make_app();
    const QString go = path(u"go"_s);
    add_and_start(go);
    // Ten modules in, the download waits.
    QTRY_VERIFY_WITH_TIMEOUT(debug_log().count(u"first\n"_s) == 10, LONG_WAIT_MS);

    for (const auto &[file, version] :
         {std::pair{files[1], u"2026.02.02"_s}, std::pair{files[2], u"2026.03.03"_s}}) {
        desktop_.boxes.clear();
        publish(read_file(file));
        choose_update();
        wait_for_update();
        QCOMPARE(
            desktop_.boxes,
            (QList<Box>{{u"info"_s, UPDATE_YTDLP_TITLE,
                         u"yt-dlp "_s + version +
                             u" is now ready; downloads use it from the next Start Queue."_s}}));
    }
    // Neither in use nor the one before it, and still there: the download runs it.
    QVERIFY(QFileInfo::exists(first));
    QVERIFY(write_file(go, {}));
    wait_for_run_end();
    QVERIFY2(status_log().contains(u"\u2714 Download completed successfully.\n"_s),
             qPrintable(status_log()));
    QCOMPARE(debug_log().count(u"first\n"_s), 30);
    QVERIFY(!debug_log().contains(u"second"_s));
    QVERIFY(!debug_log().contains(u"third"_s));
    // Once the run is over, only the copy in use and the one before it are kept.
    QTRY_VERIFY(!QFileInfo::exists(first));
    QCOMPARE(QDir(own_folder()).entryList({u"yt-dlp-*"_s}, QDir::Files),
             (QStringList{u"yt-dlp-2026.02.02"_s, u"yt-dlp-2026.03.03"_s}));
}

QTEST_MAIN(TestYtdlpUpdater)
#include "test_ytdlp_updater.moc"
