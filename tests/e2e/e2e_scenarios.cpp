#include "e2e/e2e_scenarios.h"
#include "support/stop_texts.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <optional>

namespace zelvo::e2e {

using namespace zelvo::test;

namespace {

const QString NO_RECODE = QStringLiteral("No recode (original)");
const QString MP4_RECODE = QStringLiteral("MP4 (recode)");
const QString MKV_RECODE = QStringLiteral("MKV (recode)");
const QString BEST = QStringLiteral("Best available");

// The steps after the download, as the status log names them.
const QString MERGING = QStringLiteral("Merging video and sound\u2026\n");
const QString TO_MKV = QStringLiteral("Converting to MKV\u2026\n");
const QString TO_MP4 = QStringLiteral("Converting to MP4\u2026\n");
const QString STOPPING = QStringLiteral("\u23F9 Queue stop requested. Stopping.\n\n");
const QString FINISHED = QStringLiteral("Queue finished.\n");
const QString PAUSED = QStringLiteral("\u23F8 Paused current download.\n");
const QString RESUMED = QStringLiteral("\u25B6 Resumed current download.\n");
const QString STOP_REQUESTED = QStringLiteral("\u23F9 Stop requested for current download.\n");

// What the real probe of either yt-dlp reports: the DASH manifest gives the frame of its best
// video stream but no size, a plain MP4 link only its extension.
const QString DASH_SOURCE = QStringLiteral("Unknown size, mp4, 1280x720");
const QString CLIP_SOURCE = QStringLiteral("Unknown size, mp4, unknown res");
const QString NO_SOURCE = QStringLiteral("Unknown");

// A clip whose re-encode keeps FFmpeg busy for some seconds (about 4 s on an idle machine, much
// longer on a loaded one), so that the controls can act during it.
const QString LONG_CLIP = QStringLiteral("long.mp4");
constexpr int LONG_CLIP_SECONDS = 20;
// The same clip in Matroska, for a conversion to MP4.
const QString LONG_MKV_CLIP = QStringLiteral("long.mkv");

// The result block of a download that saved `file`.
QString succeeded(const QString &file)
{
    return QStringLiteral("\u2714 Download completed successfully.\nSaved as: %1\n\n").arg(file);
}

// The result block of a download that found `file` already there.
QString found_there(const QString &file)
{
    return QStringLiteral("\u2714 Download completed successfully.\nThe file was already in the "
                          "destination folder, so nothing new was downloaded: %1\n\n")
        .arg(file);
}

// What a stopped download keeps, as the status log and the row say it: the part of a download,
// or the downloaded file a step was working from.
QString kept_part(const QString &file)
{
    return QStringLiteral("The unfinished download is kept as %1; it continues from there the "
                          "next time this video is downloaded.\n")
        .arg(file);
}
QString kept_file(const QString &file)
{
    return QStringLiteral("The downloaded file is kept as %1; the next time this video is "
                          "downloaded, it is finished from that file instead of being downloaded "
                          "again.\n")
        .arg(file);
}

// The result block of a failed download: the line, why, and what to do.
QString failed(int code, const QString &reason, const QString &step)
{
    return QStringLiteral("\u274C Download failed with exit code %1.\n%2\nWhat to do: %3\n\n")
        .arg(code)
        .arg(reason, step);
}

QString start_block(int position, int total, const TaskSpec &task, const QString &source,
                    const QString &target)
{
    return QStringLiteral("Starting download %1/%2\nURL: %3\nDestination: %4\nSource: %5\n"
                          "Target: %6\n\n")
        .arg(position)
        .arg(total)
        .arg(task.url, task.dest, source, target);
}

QString selector(const QString &res)
{
    for (const int height : {480, 720, 1080})
        if (res == QStringLiteral("%1p").arg(height))
            return QStringLiteral("bestvideo[height<=?%1]+bestaudio/best[height<=?%1]").arg(height);
    return QStringLiteral("bestvideo+bestaudio/best");
}

// The command line the debug log must show. Neither yt-dlp can impersonate, so the
// "--impersonate" pair is left out; "%" in the folder is doubled so that the output template
// keeps it literally; "--" keeps a URL that begins with "-" from being read as an option.
QString expected_command(const RealTools &tools, const TaskSpec &task)
{
    QStringList args{tools.ytdlp,
                     QStringLiteral("--ffmpeg-location"),
                     tools.ffmpeg,
                     QStringLiteral("-o"),
                     QString(task.dest).replace(QLatin1Char('%'), QStringLiteral("%%")) +
                         QStringLiteral("/%(title)s.%(ext)s"),
                     QStringLiteral("-f"),
                     selector(task.res)};
    if (task.format == MP4_RECODE)
        args << QStringLiteral("--recode-video") << QStringLiteral("mp4");
    else if (task.format == MKV_RECODE)
        args << QStringLiteral("--recode-video") << QStringLiteral("mkv");
    args << QStringLiteral("--") << task.url;
    return args.join(QLatin1Char(' '));
}

// The debug log cut before each task's "yt-dlp: " line; element 0 is what precedes the first.
QStringList debug_sections(const QString &debug)
{
    static const QRegularExpression start(QStringLiteral("^yt-dlp: "),
                                          QRegularExpression::MultilineOption);
    QStringList sections;
    qsizetype from = 0;
    auto it = start.globalMatch(debug);
    while (it.hasNext()) {
        const qsizetype at = it.next().capturedStart();
        sections << debug.mid(from, at - from);
        from = at;
    }
    sections << debug.mid(from);
    return sections;
}

QStringList progress_lines(const QString &section)
{
    static const QRegularExpression progress(QStringLiteral("^\\[download\\]\\s+\\d+(\\.\\d+)?%"));
    QStringList lines;
    for (const QString &line : section.split(QLatin1Char('\n')))
        if (progress.match(line).hasMatch())
            lines << line;
    return lines;
}

// Empty when a task's part of the debug log has the start text, then the current yt-dlp's age
// warning when one is due (whole lines, first: it goes to standard error before anything else),
// ends with the exit code and holds yt-dlp's CR-redrawn progress as separate lines; otherwise
// what is wrong.
QString check_section(const QString &section, const RealTools &tools, const TaskSpec &task,
                      int exit_code, bool downloads)
{
    // yt-dlp's versions are release dates; one of more than 90 days is called old.
    const QDate release =
        QDate::fromString(tools.ytdlp_version.left(10), QStringLiteral("yyyy.MM.dd"));
    const QString age = release.isValid() && release.daysTo(QDate::currentDate()) > 90
                            ? QStringLiteral(" (older than 90 days)")
                            : QString();
    const QString head = QStringLiteral("yt-dlp: %1\nyt-dlp version: %2%3\nFFmpeg: %4\nCMD: %5\n\n")
                             .arg(tools.ytdlp, tools.ytdlp_version, age, tools.ffmpeg,
                                  expected_command(tools, task)) +
                         expected_age_warning(tools);
    if (!section.startsWith(head))
        return QStringLiteral("expected the section to start with\n%1\nbut it is\n%2")
            .arg(head, section);
    if (expected_age_warning(tools).isEmpty() &&
        section.contains(QStringLiteral("is older than 90 days!")))
        return QStringLiteral("an age warning that was not expected:\n%1").arg(section);
    // A failure's block names the tool's own line that tells why (a stopped one does not).
    const QRegularExpression tail(
        QStringLiteral("\\[INFO\\] yt-dlp finished with exit code %1\\.\\n%2\\n$")
            .arg(exit_code)
            .arg(exit_code == 0 ? QString() : QStringLiteral("(\\[INFO\\] Reason: [^\\n]+\\n)?")));
    if (!tail.match(section).hasMatch())
        return QStringLiteral("expected the section to end with the result block (exit code "
                              "%1)\nbut it is\n%2")
            .arg(exit_code)
            .arg(section);
    if (section.contains(QLatin1Char('\r')))
        return QStringLiteral("a carriage return reached the log:\n%1").arg(section);
    for (const QString &line : section.split(QLatin1Char('\n')))
        if (line.count(QStringLiteral("[download]")) > 1)
            return QStringLiteral("two progress redraws share a line: %1").arg(line);
    if (downloads && progress_lines(section).size() < 2)
        return QStringLiteral("no redrawn progress lines in\n%1").arg(section);
    return {};
}

// One "[INFO]" line saying that this yt-dlp cannot impersonate, ahead of the first task.
bool is_impersonation_notice(const QString &prologue)
{
    static const QRegularExpression notice(
        QStringLiteral("^\\[INFO\\] [^\n]*[Ii]mpersonat[^\n]*unavailable[^\n]*\n$"));
    return notice.match(prologue).hasMatch();
}

QString media_check(const QString &ffprobe, const QString &file, const QString &format_name,
                    int height, std::optional<double> seconds = std::nullopt)
{
    QString error;
    const auto facts = probe_media(ffprobe, file, &error);
    if (!facts)
        return error;
    if (facts->format_name != format_name || facts->height != height || !facts->has_audio)
        return QStringLiteral("%1: container %2, height %3, audio %4; expected %5, %6, audio")
            .arg(file, facts->format_name)
            .arg(facts->height)
            .arg(facts->has_audio)
            .arg(format_name)
            .arg(height);
    // A file cut short is shorter, when ffprobe reads it at all.
    if (seconds && qAbs(facts->duration - *seconds) > 0.5)
        return QStringLiteral("%1: %2 s long; expected %3 s")
            .arg(file)
            .arg(facts->duration)
            .arg(*seconds);
    return {};
}

qint64 file_size(const QString &path)
{
    return QFileInfo(path).size();
}

} // namespace

void ScenarioTest::initTestCase()
{
    const ToolSearch search = find_real_tools();
    if (!search.tools)
        QSKIP(qPrintable(search.missing_message));
    tools_ = *search.tools;
    keep_off_proxies();
    QVERIFY(media_dir_.isValid());
    QString error;
    media_ = make_media(tools_.ffmpeg, media_dir_.path(), &error);
    QVERIFY2(media_, qPrintable(error));
    // About 240 KB at 20 KB/s: the throttled download lasts long enough to pause and resume.
    server_ = std::make_unique<HttpServer>(media_->folder, 20'000);
    QVERIFY(server_->listening());
    QVERIFY2(make_long_clip(tools_.ffmpeg, media_->folder, LONG_CLIP, LONG_CLIP_SECONDS, &error),
             qPrintable(error));
    const RunResult remux = run_program(
        tools_.ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                        QDir(media_->folder).filePath(LONG_CLIP), QStringLiteral("-c"),
                        QStringLiteral("copy"), QDir(media_->folder).filePath(LONG_MKV_CLIP)});
    QVERIFY2(remux.finished && remux.exit_code == 0, remux.err.constData());
}

void ScenarioTest::init()
{
    tree_.clear();
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid());
    driver_ = make_driver(tools_);
}

void ScenarioTest::cleanup()
{
    driver_.reset();
    // What a failed test left running must not outlive it; the test has said so already.
    for (const qint64 pid : std::as_const(tree_)) {
        if (process_exists(pid)) {
            ::kill(pid_t(pid), SIGKILL);
            ::kill(pid_t(pid), SIGCONT);
        }
    }
    QVERIFY2(child_processes(QStringLiteral("yt-dlp")).isEmpty(), "a yt-dlp child is left");
    QVERIFY2(child_processes(QStringLiteral("ffmpeg")).isEmpty(), "an ffmpeg child is left");
    work_.reset();
}

QString ScenarioTest::work(const QString &name) const
{
    return QDir(work_->path()).filePath(name);
}

void ScenarioTest::run_to_the_end()
{
    QTRY_VERIFY_WITH_TIMEOUT(!driver_->running() && driver_->status_log().endsWith(FINISHED),
                             180'000);
}

void ScenarioTest::formats_are_merged_and_recoded()
{
    const QString dash = server_->url(media_->manifest);
    struct Case {
        TaskSpec task;
        QString target;
        QString file;
        QString format_name;
        int height;
        QString steps; // what the status log names after the start block
    };
    // The 480p limit must pick the 640x360 stream; the other two take the 1280x720 one. The
    // merged file is an MP4 already, so only MKV is converted.
    const QList<Case> cases = {
        {{dash, work(QStringLiteral("mp4 720")), MP4_RECODE, QStringLiteral("720p")},
         QStringLiteral("mp4, 720p"),
         QStringLiteral("manifest.mp4"),
         MP4_FORMAT_NAME,
         720,
         MERGING},
        {{dash, work(QStringLiteral("mkv 480")), MKV_RECODE, QStringLiteral("480p")},
         QStringLiteral("mkv, 480p"),
         QStringLiteral("manifest.mkv"),
         MKV_FORMAT_NAME,
         360,
         MERGING + TO_MKV},
        {{dash, work(QStringLiteral("original best")), NO_RECODE, BEST},
         QStringLiteral("Original container, best resolution"),
         QStringLiteral("manifest.mp4"),
         MP4_FORMAT_NAME,
         720,
         MERGING},
    };
    for (const Case &c : cases)
        driver_->add(c.task);
    for (int i = 0; i < cases.size(); ++i) {
        QCOMPARE(driver_->source_column(i), DASH_SOURCE);
        QCOMPARE(driver_->target_column(i), cases[i].target);
    }

    QVERIFY(driver_->start());
    run_to_the_end();
    if (QTest::currentTestFailed())
        return;

    QString status;
    for (int i = 0; i < cases.size(); ++i)
        status += start_block(i + 1, 3, cases[i].task, DASH_SOURCE, cases[i].target) +
                  cases[i].steps + succeeded(QDir(cases[i].task.dest).filePath(cases[i].file));
    QCOMPARE(driver_->status_log(), status + FINISHED);
    QCOMPARE(driver_->queue_status(), QStringLiteral("Queue: 3 / 3 completed"));

    const QStringList sections = debug_sections(driver_->debug_log());
    QCOMPARE(sections.size(), 4);
    QVERIFY2(is_impersonation_notice(sections[0]), qPrintable(sections[0]));
    for (int i = 0; i < cases.size(); ++i) {
        const QString problem = check_section(sections[i + 1], tools_, cases[i].task, 0, true);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Separate video and audio streams were fetched and joined.
        QVERIFY2(sections[i + 1].contains(QStringLiteral("[Merger] Merging formats into \"")),
                 qPrintable(sections[i + 1]));
    }
    QVERIFY2(sections[2].contains(QStringLiteral("[VideoConvertor] Converting video from mp4 to "
                                                 "mkv")),
             qPrintable(sections[2]));
    const QList<double> bars = driver_->bar_values();
    QVERIFY(bars.contains(100.0));
    QCOMPARE(bars.first(), 0.0);

    for (const Case &c : cases) {
        QCOMPARE(files_below(c.task.dest), QStringList{c.file});
        const QString problem = media_check(tools_.ffprobe, QDir(c.task.dest).filePath(c.file),
                                            c.format_name, c.height);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
}

// Every height limit downloads a plain file link, whose height yt-dlp cannot know; on the DASH
// presentation the limit picks the stream: 480p the 640x360 one, the others the 1280x720 one.
void ScenarioTest::every_resolution_choice_downloads()
{
    struct Case {
        TaskSpec task;
        QString source;
        QString file;
        int height;
    };
    QList<Case> cases;
    const struct {
        QString url, name, source, file;
        int best_height, limited_480_height;
    } sources[] = {
        {server_->url(media_->clip), QStringLiteral("clip"), CLIP_SOURCE,
         QStringLiteral("clip.mp4"), 360, 360},
        {server_->url(media_->manifest), QStringLiteral("dash"), DASH_SOURCE,
         QStringLiteral("manifest.mp4"), 720, 360},
    };
    for (const auto &s : sources)
        for (const QString &res :
             {BEST, QStringLiteral("480p"), QStringLiteral("720p"), QStringLiteral("1080p")})
            cases.append({{s.url, work(s.name + QLatin1Char(' ') + res), NO_RECODE, res},
                          s.source,
                          s.file,
                          res == QLatin1String("480p") ? s.limited_480_height : s.best_height});
    QList<TaskSpec> tasks;
    for (const Case &c : cases)
        tasks << c.task;
    driver_->add_all(tasks);
    for (int i = 0; i < cases.size(); ++i)
        QCOMPARE(driver_->source_column(i), cases[i].source);

    QVERIFY(driver_->start());
    run_to_the_end();
    if (QTest::currentTestFailed())
        return;

    // Each task's own part of the debug log first: a refused format shows there.
    const qsizetype total = cases.size();
    const QStringList sections = debug_sections(driver_->debug_log());
    QCOMPARE(sections.size(), total + 1);
    for (int i = 0; i < total; ++i) {
        const QString problem = check_section(sections[i + 1], tools_, cases[i].task, 0, true);
        QVERIFY2(problem.isEmpty(), qPrintable(cases[i].task.url + QLatin1Char(' ') +
                                               cases[i].task.res + QStringLiteral(": ") + problem));
    }
    QString status;
    for (int i = 0; i < total; ++i) {
        const QString &res = cases[i].task.res;
        const QString target = QStringLiteral("Original container, ") +
                               (res == BEST ? QStringLiteral("best resolution") : res);
        QCOMPARE(driver_->target_column(i), target);
        // Separate video and sound streams are merged; the single file is not.
        status += start_block(i + 1, int(total), cases[i].task, cases[i].source, target) +
                  (cases[i].source == DASH_SOURCE ? MERGING : QString()) +
                  succeeded(QDir(cases[i].task.dest).filePath(cases[i].file));
    }
    QCOMPARE(driver_->status_log(), status + FINISHED);
    QCOMPARE(driver_->queue_status(), QStringLiteral("Queue: %1 / %1 completed").arg(total));

    // The file, and the stream it holds, by ffprobe's word.
    for (const Case &c : cases) {
        QCOMPARE(files_below(c.task.dest), QStringList{c.file});
        const QString problem = media_check(tools_.ffprobe, QDir(c.task.dest).filePath(c.file),
                                            MP4_FORMAT_NAME, c.height);
        QVERIFY2(problem.isEmpty(), qPrintable(c.task.res + QStringLiteral(": ") + problem));
    }
}

void ScenarioTest::failures_and_odd_names_do_not_stop_the_run()
{
    // Read as an option, this "URL" would make yt-dlp download the listed address.
    const QString list_file = media_dir_.filePath(QStringLiteral("urls.txt"));
    {
        QFile list(list_file);
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(server_->url(QStringLiteral("clip.mp4?injected")).toUtf8() + '\n');
    }
    const QList<TaskSpec> tasks = {
        {QStringLiteral("--batch-file=") + list_file, work(QStringLiteral("option")), NO_RECODE,
         BEST},
        {server_->url(QStringLiteral("missing.mp4")), work(QStringLiteral("missing")), NO_RECODE,
         BEST},
        {server_->url(media_->clip), work(QStringLiteral("new parent/my videos 100% %(id)s")),
         NO_RECODE, BEST},
    };
    for (const TaskSpec &task : tasks)
        driver_->add(task);
    const QStringList sources = {NO_SOURCE, NO_SOURCE, CLIP_SOURCE};
    for (int i = 0; i < tasks.size(); ++i)
        QCOMPARE(driver_->source_column(i), sources[i]);

    QVERIFY(driver_->start());
    run_to_the_end();
    if (QTest::currentTestFailed())
        return;

    const QString target = QStringLiteral("Original container, best resolution");
    // Both generations exit with 1 for a URL they cannot use and for an HTTP 404, with different
    // messages around the same words.
    QCOMPARE(driver_->status_log(),
             start_block(1, 3, tasks[0], sources[0], target) +
                 failed(1, QStringLiteral("yt-dlp found no video at this address."),
                        QStringLiteral("Copy the address from the browser's address bar while "
                                       "the video's page is open.")) +
                 start_block(2, 3, tasks[1], sources[1], target) +
                 failed(1,
                        QStringLiteral("There is no video at this address any more, or the "
                                       "address is wrong."),
                        QStringLiteral("Open the address in a web browser to check it.")) +
                 start_block(3, 3, tasks[2], sources[2], target) +
                 succeeded(tasks[2].dest + QStringLiteral("/clip.mp4")) + FINISHED);
    // The two rows whose probe learned nothing were marked with why at once; after the run
    // every row says how its task ended.
    QVERIFY2(
        driver_->row_tooltip(1).startsWith(
            tasks[1].url + QStringLiteral("\nFailed\nThere is no video at this address any more")),
        qPrintable(driver_->row_tooltip(1)));
    QCOMPARE(driver_->row_tooltip(2), tasks[2].url + QStringLiteral("\nDone\nSaved as: ") +
                                          tasks[2].dest + QStringLiteral("/clip.mp4"));
    // Only the download that ended well counts as completed.
    QCOMPARE(driver_->queue_status(), QStringLiteral("Queue: 1 / 3 completed"));

    const QStringList sections = debug_sections(driver_->debug_log());
    QCOMPARE(sections.size(), 4);
    QVERIFY2(is_impersonation_notice(sections[0]), qPrintable(sections[0]));
    const int exit_codes[] = {1, 1, 0};
    for (int i = 0; i < tasks.size(); ++i) {
        const QString problem =
            check_section(sections[i + 1], tools_, tasks[i], exit_codes[i], i == 2);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    QVERIFY2(sections[1].contains(QStringLiteral("is not a valid URL")), qPrintable(sections[1]));
    QVERIFY2(sections[2].contains(QStringLiteral("HTTP Error 404")), qPrintable(sections[2]));
    QVERIFY2(sections[3].contains(
                 QStringLiteral("[download] Destination: %1/clip.mp4\n").arg(tasks[2].dest)),
             qPrintable(sections[3]));

    // The one file is in exactly the folder asked for (yt-dlp itself keeps a "%" that starts no
    // field, but would fill in "%(id)s"); the failed tasks wrote nothing.
    QCOMPARE(files_below(work_->path()),
             QStringList{QStringLiteral("new parent/my videos 100% %(id)s/clip.mp4")});
    const QString problem = media_check(tools_.ffprobe, tasks[2].dest + QStringLiteral("/clip.mp4"),
                                        MP4_FORMAT_NAME, 360);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QStringList requests = server_->requests();
    QVERIFY2(!requests.join(QLatin1Char('\n')).contains(QStringLiteral("injected")),
             qPrintable(requests.join(QLatin1Char('\n'))));
}

void ScenarioTest::pause_resume_and_stop_act_on_the_real_download()
{
    const TaskSpec slow{server_->slow_url(media_->clip), work(QStringLiteral("slow")), NO_RECODE,
                        BEST};
    const TaskSpec never{server_->url(media_->clip), work(QStringLiteral("never")), NO_RECODE,
                         BEST};
    driver_->add(slow);
    driver_->add(never);
    QVERIFY(driver_->start());

    const QString part = slow.dest + QStringLiteral("/clip.mp4.part");
    QTRY_VERIFY_WITH_TIMEOUT(file_size(part) > 0, 60'000);
    const QList<qint64> children = child_processes(QStringLiteral("yt-dlp"));
    QCOMPARE(children.size(), 1);
    const qint64 pid = children.first();

    driver_->pause();
    QTRY_COMPARE_WITH_TIMEOUT(process_state(pid), 'T', 10'000);
    QTest::qWait(300); // a write that was under way lands
    const qint64 paused_size = file_size(part);
    QTest::qWait(1500);
    QCOMPARE(file_size(part), paused_size);
    QCOMPARE(process_state(pid), 'T');

    driver_->resume();
    QTRY_VERIFY_WITH_TIMEOUT(file_size(part) > paused_size, 30'000);
    QVERIFY(process_state(pid) != 'T');

    // Stop on a suspended download must still end it.
    driver_->pause();
    QTRY_COMPARE_WITH_TIMEOUT(process_state(pid), 'T', 10'000);
    driver_->stop();
    run_to_the_end();
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(!process_exists(pid), "the stopped yt-dlp process is still there");
    const QString target = QStringLiteral("Original container, best resolution");
    // What was downloaded is kept as a part, and the log says so and what comes next.
    QCOMPARE(driver_->status_log(), start_block(1, 2, slow, CLIP_SOURCE, target) + PAUSED +
                                        RESUMED + PAUSED + STOP_REQUESTED + STOPPING +
                                        kept_part(part) + NEXT_AFTER_IT + FINISHED);
    QCOMPARE(driver_->row_tooltip(0),
             slow.url + QStringLiteral("\nStopped\n") + kept_part(part) + STOPPED_ROW);
    // The stopped download does not count as completed.
    QCOMPARE(driver_->queue_status(), QStringLiteral("Queue: 0 / 2 completed"));
    QVERIFY(!QFileInfo::exists(slow.dest + QStringLiteral("/clip.mp4")));
    QCOMPARE(files_below(slow.dest), QStringList{QStringLiteral("clip.mp4.part")});
    const qint64 kept_size = file_size(part);
    QVERIFY(kept_size > 0);
    QVERIFY(!QFileInfo::exists(never.dest));

    const QStringList sections = debug_sections(driver_->debug_log());
    QCOMPARE(sections.size(), 2);
    QVERIFY2(is_impersonation_notice(sections[0]), qPrintable(sections[0]));
    // Ended by SIGTERM.
    const QString problem = check_section(sections[1], tools_, slow, -15, true);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    bool partway = false;
    for (const double value : driver_->bar_values())
        partway = partway || (value > 0 && value < 100);
    QVERIFY(partway);

    // As the line said: the next Start goes on with the video after the stopped one, and
    // leaves the part alone.
    const QString never_file = never.dest + QStringLiteral("/clip.mp4");
    QVERIFY(driver_->start());
    run_to_the_end();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(driver_->status_log(),
             start_block(2, 2, never, CLIP_SOURCE, target) + succeeded(never_file) + FINISHED);
    QCOMPARE(file_size(part), kept_size);

    // Only a start from the top takes it again: the download goes on from the part (the rest is
    // asked for, not the whole file), and the file already there is a success.
    const QString slow_file = slow.dest + QStringLiteral("/clip.mp4");
    QVERIFY(driver_->start());
    run_to_the_end();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(driver_->status_log(), start_block(1, 2, slow, CLIP_SOURCE, target) +
                                        succeeded(slow_file) +
                                        start_block(2, 2, never, CLIP_SOURCE, target) +
                                        found_there(never_file) + FINISHED);
    QVERIFY2(driver_->debug_log().contains(
                 QStringLiteral("[download] Resuming download at byte %1\n").arg(kept_size)),
             qPrintable(driver_->debug_log()));
    QCOMPARE(files_below(slow.dest), QStringList{QStringLiteral("clip.mp4")});
    QCOMPARE(file_size(slow_file), file_size(QDir(media_->folder).filePath(media_->clip)));
    const QString whole = media_check(tools_.ffprobe, slow_file, MP4_FORMAT_NAME, 360, 6);
    QVERIFY2(whole.isEmpty(), qPrintable(whole));
    QCOMPARE(driver_->row_tooltip(0), slow.url + QStringLiteral("\nDone\nSaved as: ") + slow_file);
}

bool ScenarioTest::recode_running(qint64 *ytdlp, QList<qint64> *encoders,
                                  const QString &recode_line)
{
    if (!driver_->debug_log().contains(recode_line))
        return false;
    const QList<qint64> children = child_processes(QStringLiteral("yt-dlp"));
    if (children.size() != 1)
        return false;
    *ytdlp = children.first();
    const QList<qint64> below = descendant_processes(*ytdlp);
    // yt-dlp also runs short FFmpeg queries ("ffmpeg -bsfs"); the re-encode is the one that
    // reads the downloaded file.
    encoders->clear();
    for (const qint64 pid : below)
        if (process_name(pid) == QLatin1String("ffmpeg") && process_state(pid) != 'Z' &&
            process_arguments(pid).contains(QStringLiteral("-i")))
            encoders->append(pid);
    for (const qint64 pid : QList<qint64>{*ytdlp} + below)
        if (!tree_.contains(pid))
            tree_.append(pid);
    return !encoders->isEmpty();
}

namespace {

enum class RecodeControl { Stop, PauseResume, CloseWindow };

// The processes of `tree` that still exist, and those of yt-dlp's process group (a download
// started as a group of its own), by the kernel's word.
QList<qint64> left_of(const QList<qint64> &tree, qint64 ytdlp)
{
    QList<qint64> left;
    for (const qint64 pid : tree)
        if (process_exists(pid))
            left << pid;
    for (const qint64 pid : process_group_members(ytdlp))
        if (!left.contains(pid))
            left << pid;
    return left;
}

QString describe(const QList<qint64> &pids)
{
    QStringList parts;
    for (const qint64 pid : pids)
        parts << QStringLiteral("%1 (%2, state %3)")
                     .arg(pid)
                     .arg(process_name(pid))
                     .arg(QLatin1Char(process_state(pid) ? process_state(pid) : '-'));
    return QStringLiteral("still there: ") + parts.join(QStringLiteral(", "));
}

bool all_in_state(const QList<qint64> &pids, char state)
{
    for (const qint64 pid : pids)
        if (process_state(pid) != state)
            return false;
    return true;
}

bool none_in_state(const QList<qint64> &pids, char state)
{
    for (const qint64 pid : pids)
        if (process_state(pid) == state)
            return false;
    return true;
}

} // namespace

void ScenarioTest::controls_reach_the_recode_data()
{
    QTest::addColumn<int>("control");
    QTest::newRow("stop") << int(RecodeControl::Stop);
    QTest::newRow("pause, then resume") << int(RecodeControl::PauseResume);
    QTest::newRow("close the window") << int(RecodeControl::CloseWindow);
}

// A download is a tree of processes: during "--recode-video" yt-dlp waits for the ffmpeg it
// started, and every control must reach that ffmpeg too. A conversion cut short by Stop or by
// the program's end leaves no unfinished MP4 behind, only the downloaded original, and the next
// Start converts that again into a whole file.
void ScenarioTest::controls_reach_the_recode()
{
    QFETCH(int, control);
    const TaskSpec task{server_->url(LONG_MKV_CLIP), work(QStringLiteral("recode")), MP4_RECODE,
                        BEST};
    driver_->add(task);
    const QString source = driver_->source_column(0);
    const QString target = QStringLiteral("mp4, best resolution");
    QVERIFY(driver_->start());

    qint64 ytdlp = 0;
    QList<qint64> encoders;
    const QString converting = QStringLiteral("[VideoConvertor] Converting video from mkv to mp4");
    QTRY_VERIFY_WITH_TIMEOUT(recode_running(&ytdlp, &encoders, converting), 120'000);
    const QString original = QDir(task.dest).filePath(LONG_MKV_CLIP);
    const QString result = QDir(task.dest).filePath(LONG_CLIP);

    switch (RecodeControl(control)) {
    case RecodeControl::Stop: {
        driver_->stop();
        run_to_the_end();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(left_of(tree_, ytdlp).isEmpty(),
                                  qPrintable(describe(left_of(tree_, ytdlp))), 10'000);
        QCOMPARE(driver_->status_log(), start_block(1, 1, task, source, target) + TO_MP4 +
                                            STOP_REQUESTED + STOPPING + kept_file(original) +
                                            NEXT_FROM_THE_TOP + FINISHED);
        QCOMPARE(driver_->row_tooltip(0),
                 task.url + QStringLiteral("\nStopped\n") + kept_file(original) + STOPPED_ROW);
        QCOMPARE(files_below(task.dest), QStringList{LONG_MKV_CLIP});
        break;
    }
    case RecodeControl::PauseResume: {
        driver_->pause();
        QTRY_VERIFY2_WITH_TIMEOUT(all_in_state(encoders, 'T'), qPrintable(describe(encoders)),
                                  10'000);
        QList<qint64> ticks;
        for (const qint64 pid : encoders)
            ticks << processor_ticks(pid);
        QTest::qWait(1000);
        for (int i = 0; i < encoders.size(); ++i) {
            QCOMPARE(process_state(encoders[i]), 'T');
            QCOMPARE(processor_ticks(encoders[i]), ticks[i]);
        }

        driver_->resume();
        QTRY_VERIFY2_WITH_TIMEOUT(none_in_state(encoders, 'T'), qPrintable(describe(encoders)),
                                  10'000);
        run_to_the_end();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(driver_->status_log(), start_block(1, 1, task, source, target) + TO_MP4 + PAUSED +
                                            RESUMED + succeeded(result) + FINISHED);
        QCOMPARE(files_below(task.dest), QStringList{LONG_CLIP});
        const QString problem =
            media_check(tools_.ffprobe, result, MP4_FORMAT_NAME, 720, LONG_CLIP_SECONDS);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        return;
    }
    case RecodeControl::CloseWindow: {
        // As the program ends: the window goes, and with it the queue, at once. By then the
        // unfinished MP4 is gone too.
        driver_.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(left_of(tree_, ytdlp).isEmpty(),
                                  qPrintable(describe(left_of(tree_, ytdlp))), 10'000);
        QCOMPARE(files_below(task.dest), QStringList{LONG_MKV_CLIP});
        // The program started again: an empty queue, and the same video added.
        driver_ = make_driver(tools_);
        driver_->add(task);
        break;
    }
    }

    // Started again, the conversion is done anew from the kept original, which is not
    // downloaded again; only then is the row Done, with a whole file.
    QVERIFY(driver_->start());
    run_to_the_end();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(driver_->status_log(),
             start_block(1, 1, task, source, target) + TO_MP4 + succeeded(result) + FINISHED);
    QVERIFY2(driver_->debug_log().contains(
                 QStringLiteral("[download] %1 has already been downloaded\n").arg(original)),
             qPrintable(driver_->debug_log()));
    QCOMPARE(files_below(task.dest), QStringList{LONG_CLIP});
    const QString problem =
        media_check(tools_.ffprobe, result, MP4_FORMAT_NAME, 720, LONG_CLIP_SECONDS);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(driver_->row_tooltip(0), task.url + QStringLiteral("\nDone\nSaved as: ") + result);
}

// A folder typed without a leading "/" means one in the program's current folder; yt-dlp, run
// inside the destination, must not put a second "rel" below it.
void ScenarioTest::relative_destination_lands_in_the_current_folder()
{
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work_->path()));
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
    const QString absolute = QDir::current().filePath(QStringLiteral("rel"));

    const TaskSpec typed{server_->url(media_->clip), QStringLiteral("rel"), NO_RECODE, BEST};
    driver_->add(typed);
    QVERIFY(driver_->start());
    run_to_the_end();
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(files_below(QDir::currentPath()), QStringList{QStringLiteral("rel/clip.mp4")});
    // What the task keeps, and so the table and the logs show, is the absolute folder.
    QCOMPARE(driver_->destination_column(0), absolute);
    TaskSpec stored = typed;
    stored.dest = absolute;
    QCOMPARE(driver_->status_log(),
             start_block(1, 1, stored, CLIP_SOURCE,
                         QStringLiteral("Original container, best resolution")) +
                 succeeded(QDir(absolute).filePath(QStringLiteral("clip.mp4"))) + FINISHED);
}

} // namespace zelvo::e2e

namespace zelvo::e2e {

// A long conversion is never mistaken for a hang: while FFmpeg converts, the status log names
// the step, the bar is busy and the row says so; at the end the row names the real file.
void ScenarioTest::recode_shows_its_step()
{
    const TaskSpec task{server_->url(LONG_MKV_CLIP), work(QStringLiteral("to mp4")), MP4_RECODE,
                        BEST};
    driver_->add(task);
    const QString source = driver_->source_column(0);
    QVERIFY(driver_->start());

    qint64 ytdlp = 0;
    QList<qint64> encoders;
    QTRY_VERIFY_WITH_TIMEOUT(
        recode_running(&ytdlp, &encoders,
                       QStringLiteral("[VideoConvertor] Converting video from mkv to mp4")),
        120'000);
    QVERIFY2(driver_->status_log().endsWith(TO_MP4), qPrintable(driver_->status_log()));
    QVERIFY(driver_->bar_busy());
    QCOMPARE(driver_->row_tooltip(0),
             task.url + QStringLiteral("\nFinishing the file\nConverting to MP4\u2026"));

    run_to_the_end();
    if (QTest::currentTestFailed())
        return;
    const QString file = QDir(task.dest).filePath(QStringLiteral("long.mp4"));
    QCOMPARE(driver_->status_log(),
             start_block(1, 1, task, source, QStringLiteral("mp4, best resolution")) + TO_MP4 +
                 succeeded(file) + FINISHED);
    QVERIFY(!driver_->bar_busy());
    QCOMPARE(driver_->row_tooltip(0), task.url + QStringLiteral("\nDone\nSaved as: ") + file);
    QCOMPARE(files_below(task.dest), QStringList{QStringLiteral("long.mp4")});
    const QString problem = media_check(tools_.ffprobe, file, MP4_FORMAT_NAME, 720);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// A destination on a disk that fills up: the status log says so, in plain words, with what to
// do. The disk is a small memory file system, which only root may mount.
void ScenarioTest::full_destination_says_so()
{
    const QString small = work(QStringLiteral("small disk"));
    QVERIFY(QDir().mkpath(small));
    const RunResult mount =
        run_program(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=128k"), QStringLiteral("tmpfs"), small});
    if (!mount.finished || mount.exit_code != 0)
        QSKIP(qPrintable(QStringLiteral("a full disk needs a small tmpfs, and mounting one "
                                        "needs root: %1")
                             .arg(QString::fromLocal8Bit(mount.err).trimmed())));
    const auto unmount = qScopeGuard([&small] {
        run_program(QStringLiteral("umount"), {QStringLiteral("-l"), small});
    });

    const TaskSpec task{server_->url(media_->clip), small, NO_RECODE, BEST};
    driver_->add(task);
    QVERIFY(driver_->start());
    run_to_the_end();
    if (QTest::currentTestFailed())
        return;
    // What fitted on the disk is kept for the next try, and the log says so.
    QVERIFY2(driver_->status_log().endsWith(
                 failed(1, QStringLiteral("The disk of the destination folder is full."),
                        QStringLiteral("Free some space there, or choose a folder on another "
                                       "disk.")) +
                 kept_part(QDir(small).filePath(QStringLiteral("clip.mp4.part"))) + u'\n' +
                 FINISHED),
             qPrintable(driver_->status_log()));
    QVERIFY2(driver_->debug_log().contains(QStringLiteral("[INFO] Reason: ")),
             qPrintable(driver_->debug_log()));
}

} // namespace zelvo::e2e
