// Makes the README's picture of the main window: a real run of two downloads with the real
// yt-dlp and FFmpeg against media served on 127.0.0.1, a third URL queued behind them, then the
// window drawn into a PNG. Run it on the offscreen platform:
//
//   QT_QPA_PLATFORM=offscreen window_shot docs/screenshot.png [WIDTHxHEIGHT]
//
// The yt-dlp is the one on the search path, or the one ZELVO_E2E_YTDLP names.

#include "e2e/e2e_fixture.h"

#include "base/tool_lookup.h"
#include "gui/my_app.h"
#include "gui/widgets.h"
#include "process/process_control.h"
#include "support/recording_desktop.h"
#include "support/test_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace std::chrono_literals;
using namespace zelvo;

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "window_shot: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2)
        return fail(QStringLiteral("usage: window_shot OUTPUT.png [WIDTHxHEIGHT]"));
    QSize size(1100, 800);
    if (args.size() > 2) {
        const QStringList parts = args[2].split(QLatin1Char('x'));
        if (parts.size() != 2)
            return fail(QStringLiteral("size must look like 1100x800"));
        size = QSize(parts[0].toInt(), parts[1].toInt());
    }

    const e2e::ToolSearch search = e2e::find_real_tools();
    if (!search.tools)
        return fail(search.missing_message);
    const e2e::RealTools tools = *search.tools;
    e2e::keep_off_proxies();

    QTemporaryDir media_dir;
    QString error;
    const auto media = e2e::make_media(tools.ffmpeg, media_dir.path(), &error);
    if (!media)
        return fail(error);
    // Titles as people's downloads have them; yt-dlp names the file after the last path part.
    const QString talk = QStringLiteral("Evening-talk-on-river-birds-and-their-songs-x7Qp2Lm.mp4");
    const QString walk = QStringLiteral("Morning walk.mp4");
    for (const QString &name : {talk, walk})
        if (!QFile::copy(QDir(media->folder).filePath(media->clip),
                         QDir(media->folder).filePath(name)))
            return fail(QStringLiteral("cannot copy the clip to ") + name);
    e2e::HttpServer server(media->folder, 20'000);
    if (!server.listening())
        return fail(QStringLiteral("the server does not listen"));

    QTemporaryDir home;
    const QString videos = QDir(home.path()).filePath(QStringLiteral("Videos"));

    // No box may appear: each one fails the picture, named.
    test::RecordingDesktop desktop;
    test::TestWindowSetup setup;
    setup.values = test::test_values(
        tools.app_dir, tool_location(tools.app_dir, QStringLiteral("yt-dlp"), false), tools.ffmpeg);
    setup.control = system_process_control();
    test::TestWindow made = test::make_test_window(desktop, setup);
    QMainWindow &window = *made.root;
    MyApp *my_app = made.app;
    window.resize(size);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return fail(QStringLiteral("the window did not show"));

    const auto add = [&](const QString &url, int format, int res) {
        const int rows = my_app->queue_tree->topLevelItemCount();
        my_app->url_entry->setText(url);
        my_app->dest_entry->setText(videos);
        my_app->format_combo->setCurrentIndex(format);
        my_app->ytdlp_res_combo->setCurrentIndex(res);
        my_app->add_btn->click();
        return QTest::qWaitFor([&] { return my_app->queue_tree->topLevelItemCount() > rows; },
                               60'000);
    };
    if (!add(server.url(talk), 2, 2) || !add(server.url(media->manifest), 0, 0))
        return fail(QStringLiteral("a probe did not answer"));
    my_app->start_btn->click();
    if (!QTest::qWaitFor(
            [&] {
                return !my_app->queue()->running() &&
                       my_app->ytdlp_status_log->toPlainText().endsWith(
                           QLatin1String("Queue finished.\n"));
            },
            120'000))
        return fail(QStringLiteral("the run did not end"));
    // Queued after the run, so that the table shows a task still to do.
    if (!add(server.url(walk), 1, 1))
        return fail(QStringLiteral("a probe did not answer"));
    my_app->url_entry->setText(server.url(walk));
    QTest::qWait(200);

    if (!desktop.boxes.isEmpty())
        return fail(QStringLiteral("a box appeared: ") +
                    desktop.box_texts().join(QLatin1Char('\n')));
    if (!window.grab().save(args[1]))
        return fail(QStringLiteral("cannot write ") + args[1]);
    std::printf("%s: %dx%d\n", qPrintable(args[1]), window.width(), window.height());
    return 0;
}
