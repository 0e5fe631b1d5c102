// The probe against the real yt-dlp and a DASH presentation: what it reports and the summary made
// from it.

#include "e2e/e2e_fixture.h"

#include "queue/probe.h"
#include "queue/summaries.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zelvo;
using namespace zelvo::e2e;

class ProbeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void probe_reports_the_best_dash_stream()
    {
        const ToolSearch search = find_real_tools();
        if (!search.tools)
            QSKIP(qPrintable(search.missing_message));
        keep_off_proxies();
        QTemporaryDir media_dir;
        QVERIFY(media_dir.isValid());
        QString error;
        const auto media = make_media(search.tools->ffmpeg, media_dir.path(), &error);
        QVERIFY2(media, qPrintable(error));
        const HttpServer server(media->folder, 0);
        QVERIFY(server.listening());

        const auto info = probe_ytdlp_info(search.tools->ytdlp, server.url(media->manifest), {});
        QVERIFY(info);
        // yt-dlp 2023.03.04 gives neither size for a DASH manifest.
        QCOMPARE(info->size_bytes, std::nullopt);
        QCOMPARE(info->width, 1280);
        QCOMPARE(info->height, 720);
        QCOMPARE(info->ext, QStringLiteral("mp4"));
        QCOMPARE(build_source_summary(info), QStringLiteral("Unknown size, mp4, 1280x720"));
    }
};

QTEST_GUILESS_MAIN(ProbeTest)
#include "e2e_probe_test.moc"
