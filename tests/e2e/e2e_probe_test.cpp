// The real yt-dlp's answers to the program's own questions: the probe against a DASH
// presentation (what it reports and the summary made from it) and the impersonation check.

#include "e2e/e2e_fixture.h"

#include "queue/probe.h"
#include "ytdlp/command.h"
#include "ytdlp/summaries.h"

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
        // Neither generation gives a size for a DASH manifest; the probe's "--no-warnings" also
        // keeps the current one's age warning off, though only standard output is read anyway.
        QCOMPARE(info->size_bytes, std::nullopt);
        QCOMPARE(info->width, 1280);
        QCOMPARE(info->height, 720);
        QCOMPARE(info->ext, QStringLiteral("mp4"));
        QCOMPARE(build_source_summary(info), QStringLiteral("Unknown size, mp4, 1280x720"));
    }

    // The run asks before its first task whether "--impersonate" works; any exit but 0 means it
    // does not. Neither tool here can: 2023.03.04 does not know the option (usage error, exit
    // 2), the current one without curl_cffi stops with a traceback (exit 1).
    void impersonation_check_says_unavailable()
    {
        const ToolSearch search = find_real_tools();
        if (!search.tools)
            QSKIP(qPrintable(search.missing_message));
        const QStringList args = impersonation_check_command(search.tools->ytdlp);
        const RunResult run = run_program(args.first(), args.mid(1));
        QVERIFY(run.finished);
        const QString err = QString::fromLocal8Bit(run.err);
        if (is_current_generation(*search.tools)) {
            QCOMPARE(run.exit_code, 1);
            QVERIFY2(err.contains(QStringLiteral("Impersonate target \"chrome-120\" is not "
                                                 "available")),
                     qPrintable(err));
        } else {
            QCOMPARE(run.exit_code, 2);
            QVERIFY2(err.contains(QStringLiteral("no such option: --impersonate")),
                     qPrintable(err));
        }
        QVERIFY2(run.out.isEmpty(), run.out.constData());
    }
};

QTEST_GUILESS_MAIN(ProbeTest)
#include "e2e_probe_test.moc"
