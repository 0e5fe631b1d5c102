// The program's own yt-dlp through the real window, with the real tools: Debian's yt-dlp on the
// search path is what the program finds first; "Update yt-dlp" fetches the newest release from
// a stand-in release folder (HTTPS on 127.0.0.1, a throwaway authority and signing key made
// here) that serves yt-dlp's own zip application; the next Add and download run it; a newer
// release, made here from the same file with another version inside, is taken by the look in
// the background after a restart.

#include "e2e/e2e_fixture.h"

#include "base/tool_lookup.h"
#include "base/ytdlp_own_copy.h"
#include "gui/my_app.h"
#include "gui/widgets.h"
#include "gui/ytdlp_updater.h"
#include "process/process_control.h"
#include "support/file_entries.h"
#include "support/openpgp_test_key.h"
#include "support/recording_desktop.h"
#include "support/test_server.h"
#include "support/test_window.h"
#include "support/ytdlp_release_scripts.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>

using namespace zelvo;
using namespace zelvo::e2e;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Box = zelvo::test::RecordingDesktop::Box;

namespace {

constexpr int LONG_WAIT_MS = 180'000;

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class YtdlpUpdateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void from_the_menu_to_the_refresh_after_a_restart();

private:
    // The window as the program builds it, with this test's folders, release folder and
    // settings; shown.
    void open_window(std::chrono::milliseconds first_check_delay);
    void publish(const QByteArray &release);
    void choose_update();
    QString status_log() const { return app_->ytdlp_status_log->toPlainText(); }
    QString debug_log() const { return app_->ytdlp_debug_log->toPlainText(); }

    std::optional<RealTools> tools_;
    QTemporaryDir work_;
    QTemporaryDir media_dir_;
    std::optional<Media> media_;
    std::unique_ptr<HttpServer> media_server_;
    std::unique_ptr<zelvo_test::EnvGuard> data_home_;
    QTemporaryDir certificate_dir_;
    test::TestCertificates certificates_;
    std::unique_ptr<test::OpenPgpTestKey> signer_;
    std::unique_ptr<test::TestServer> releases_;

    test::RecordingDesktop desktop_;
    std::unique_ptr<QMainWindow> window_;
    MyApp *app_ = nullptr;
    mutable std::mutex probe_mutex_;
    QStringList probed_with_; // the yt-dlp each probe was given
};

void YtdlpUpdateTest::initTestCase()
{
    const ToolSearch search = find_real_tools();
    if (!search.tools)
        QSKIP(qPrintable(search.missing_message));
    tools_ = search.tools;
    if (tools_->ytdlp_file.isEmpty() || !is_current_generation(*tools_))
        QSKIP("end-to-end tests need the real tools; this one serves yt-dlp's current zip "
              "application as the release");
    if (QStandardPaths::findExecutable(u"yt-dlp"_s).isEmpty())
        QSKIP("end-to-end tests need the real tools; no yt-dlp on the search path");
    keep_off_proxies();
    QVERIFY(work_.isValid());
    // The own copy's folder is the program's rule applied to this test's data folder: nothing
    // of the user's is touched.
    data_home_ = std::make_unique<zelvo_test::EnvGuard>("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(work_.filePath(u"data"_s)));
    QVERIFY(own_ytdlp_folder().startsWith(work_.path()));

    QVERIFY(media_dir_.isValid());
    QString error;
    media_ = make_media(tools_->ffmpeg, media_dir_.path(), &error);
    QVERIFY2(media_, qPrintable(error));
    media_server_ = std::make_unique<HttpServer>(media_->folder, 0);
    QVERIFY(media_server_->listening());

    QVERIFY(certificate_dir_.isValid());
    error = certificates_.make(certificate_dir_.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    test::OpenPgpTestKey::Options quick;
    quick.type = u"EDDSA"_s;
    signer_ = test::OpenPgpTestKey::make(u"stand-in release signer"_s, quick, &error);
    QVERIFY2(signer_, qPrintable(error));
    releases_ = std::make_unique<test::TestServer>(test::TestServer::Kind::Https,
                                                   certificates_.server, certificates_.server_key);
    QVERIFY(releases_->start());
}

void YtdlpUpdateTest::publish(const QByteArray &release)
{
    const QByteArray sums =
        QCryptographicHash::hash(release, QCryptographicHash::Sha256).toHex() + "  yt-dlp\n";
    releases_->answer("/releases/SHA2-256SUMS", test::TestServer::response(200, sums));
    releases_->answer("/releases/SHA2-256SUMS.sig",
                      test::TestServer::response(200, signer_->sign(sums)));
    releases_->answer("/releases/yt-dlp", test::TestServer::response(200, release));
}

void YtdlpUpdateTest::open_window(std::chrono::milliseconds first_check_delay)
{
    // Nothing beside the program: the lookup goes on to the own copy, then the search path.
    const QString app_dir = work_.filePath(u"app"_s);
    QVERIFY(QDir().mkpath(app_dir));
    const QString own = own_ytdlp_folder();
    test::TestWindowSetup s;
    s.values = test::test_values(app_dir, u"yt-dlp"_s, u"ffmpeg"_s);
    s.control = system_process_control();
    s.probe = [this](const QString &ytdlp, const QString &url, const QString &cookies,
                     std::chrono::milliseconds limit, const std::atomic_bool *cancel) {
        {
            std::lock_guard lock(probe_mutex_);
            probed_with_.append(ytdlp);
        }
        return probe_source(ytdlp, url, cookies, limit, cancel);
    };
    s.locate_tools = [app_dir, own] { return locate_tools(app_dir, false, own); };
    s.own_ytdlp.folder = own;
    YtdlpUpdateSettings settings;
    settings.releases_url = releases_->base_url() + u"/releases"_s;
    settings.signing_key = signer_->public_key();
    settings.folder = own;
    settings.release_file = {u"yt-dlp"_s, {}};
    settings.extra_ca_certificates = {certificates_.ca};
    s.own_ytdlp.settings = [settings] { return settings; };
    s.own_ytdlp.first_check_delay = first_check_delay;
    desktop_ = {};
    test::TestWindow window = test::make_test_window(desktop_, s);
    window_ = std::move(window.root);
    app_ = window.app;
    window_->show();
}

void YtdlpUpdateTest::choose_update()
{
    desktop_.boxes.clear();
    QAction *entry = app_->menu->findChild<QAction *>(u"menu_update_ytdlp"_s);
    QVERIFY(entry);
    entry->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!app_->ytdlp_updater()->updating(), LONG_WAIT_MS);
}

void YtdlpUpdateTest::from_the_menu_to_the_refresh_after_a_restart()
{
    const QString videos = work_.filePath(u"videos"_s);
    const QString url = media_server_->url(media_->clip);
    const auto add = [&] {
        app_->url_entry->setText(url);
        app_->dest_entry->setText(videos);
        app_->add_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(app_->pending_probes() == 0, LONG_WAIT_MS);
    };
    const auto last_probe = [this] {
        std::lock_guard lock(probe_mutex_);
        return probed_with_.isEmpty() ? QString() : probed_with_.constLast();
    };
    publish(read_file(tools_->ytdlp_file));
    open_window(0ms);

    // No own copy yet: Debian's yt-dlp on the search path.
    add();
    QCOMPARE(last_probe(), u"yt-dlp"_s);
    app_->queue_tree->topLevelItem(0)->setSelected(true);
    app_->remove_btn->click();
    QCOMPARE(app_->queue_tree->topLevelItemCount(), 0);

    // The entry installs the newest release as the own copy.
    choose_update();
    QCOMPARE(desktop_.boxes,
             (QList<Box>{{u"info"_s, UPDATE_YTDLP_TITLE,
                          u"yt-dlp 2026.08.19 is now ready; the next download uses it."_s}}));
    const std::optional<OwnYtdlp> own = find_own_ytdlp(own_ytdlp_folder());
    QVERIFY(own);
    QCOMPARE(own->version, u"2026.08.19"_s);
    QCOMPARE(own->path, QDir(own_ytdlp_folder()).filePath(u"yt-dlp-2026.08.19"_s));
    QCOMPARE(read_file(own->path), read_file(tools_->ytdlp_file));

    // The next Add and download run it; the debug log names its path and version.
    add();
    QCOMPARE(last_probe(), own->path);
    QCOMPARE(app_->queue_tree->topLevelItem(0)->text(1), u"Unknown size, mp4, unknown res"_s);
    app_->start_btn->click();
    QVERIFY2(app_->queue()->running(), qPrintable(desktop_.box_texts().join(u'\n')));
    QTRY_VERIFY_WITH_TIMEOUT(
        !app_->queue()->running() && status_log().endsWith(u"Queue finished.\n"_s), LONG_WAIT_MS);
    QVERIFY2(status_log().contains(u"\u2714 Download completed successfully.\n"_s),
             qPrintable(status_log()));
    QVERIFY2(debug_log().contains(u"yt-dlp: "_s + own->path + u'\n'), qPrintable(debug_log()));
    QVERIFY2(debug_log().contains(u"yt-dlp version: 2026.08.19"_s), qPrintable(debug_log()));
    QVERIFY(QFileInfo::exists(QDir(videos).filePath(u"clip.mp4"_s)));

    // Nothing newer: said so, nothing changed.
    const qsizetype requests = releases_->requests().size();
    choose_update();
    QCOMPARE(desktop_.boxes,
             (QList<Box>{{u"info"_s, UPDATE_YTDLP_TITLE,
                          u"yt-dlp is already up to date (version 2026.08.19)."_s}}));
    // The signed list was enough to tell.
    QCOMPARE(releases_->requests().size(), requests + 2);

    // A newer release comes out while the program is closed; its next start looks, the last
    // look being old enough.
    window_.reset();
    app_ = nullptr;
    const QString newer = work_.filePath(u"yt-dlp-newer"_s);
    const RunResult made = run_program(QStandardPaths::findExecutable(u"python3"_s),
                                       {u"-c"_s, QString::fromUtf8(test::REWRITE_YTDLP_VERSION),
                                        tools_->ytdlp_file, newer, u"2026.09.01"_s});
    QVERIFY2(made.finished && made.exit_code == 0, made.err.constData());
    publish(read_file(newer));
    {
        QFile mark(QDir(own_ytdlp_folder()).filePath(LAST_CHECK_FILE));
        QVERIFY(mark.open(QIODevice::ReadWrite));
        QVERIFY(mark.setFileTime(QDateTime::currentDateTime().addSecs(-7 * 3600),
                                 QFileDevice::FileModificationTime));
    }
    open_window(0ms);
    QTRY_COMPARE_WITH_TIMEOUT(status_log(),
                              u"yt-dlp 2026.09.01 is now ready; the next download uses it.\n"_s,
                              LONG_WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!app_->ytdlp_updater()->updating(), LONG_WAIT_MS);
    QVERIFY(desktop_.boxes.isEmpty());
    const std::optional<OwnYtdlp> refreshed = find_own_ytdlp(own_ytdlp_folder());
    QVERIFY(refreshed);
    QCOMPARE(refreshed->version, u"2026.09.01"_s);
    const RunResult answered = run_program(refreshed->path, {u"--version"_s});
    QCOMPARE(QString::fromLocal8Bit(answered.out).trimmed(), u"2026.09.01"_s);
    // The copy before stays, in case a download was still running it.
    QVERIFY(QFileInfo::exists(own->path));
}

QTEST_MAIN(YtdlpUpdateTest)
#include "e2e_ytdlp_update_test.moc"
