/*
 * Feeds yt-dlp output to OutputWatch line by line and checks what it derives. It checks the step
 * texts take_line returns, the saved, unfinished and video files, the already-there flag, and the
 * status line saved_file_status_text builds against a folder. Lines always go in through feed, one
 * at a time and in output order, because the watch keeps state between lines. A Destination line
 * names a file that a later end line, merge, conversion, deletion or move changes. Recorded runs
 * go through LineSplitter first, as the runner does. The free helpers temporary_beside and
 * absolute_saved_path are checked on their own with path tables.
 */
#include "process/line_splitter.h"
#include "ytdlp/output_watch.h"

#include <QFile>
#include <QTest>

using namespace zelvo;

namespace {

// One watch together with the step texts it has returned so far; each test row builds a fresh
// Watched, so no state leaks between rows.
struct Watched {
    OutputWatch watch;
    QStringList steps;
};

// Feeds lines in order and collects the step lines they give.
void feed(Watched &watched, const QString &line)
{
    // take_line returns an empty optional for lines that name no step; those are dropped, so steps
    // holds only the step texts, in the order they came.
    if (const auto step = watched.watch.take_line(line))
        watched.steps.append(*step);
}

// A recording split and decoded as the runner does it: lines from LineSplitter (LF, CR LF and a
// lone CR end a line), the last one without an end if the output had none.
bool watch_recording(const QString &path, Watched &watched)
{
    // Returns false only when the recording cannot be opened; the caller turns that into a failure
    // that names the path.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    LineSplitter splitter;
    // The whole recording is read at once and split by one splitter, whose feed yields only
    // complete lines; each is decoded with fromLocal8Bit as the runner does.
    for (const QByteArray &line : splitter.feed(file.readAll()))
        feed(watched, QString::fromLocal8Bit(line));
    // finish yields the trailing bytes that had no line end, if there are any. Without this call,
    // a recording that stops mid-line would never show its last line to the watch.
    if (const auto last = splitter.finish())
        feed(watched, QString::fromLocal8Bit(*last));
    return true;
}

// The step text every merge gives; like every step text compared here, it ends in a newline.
const QString MERGING = QStringLiteral("Merging video and sound\u2026\n");

} // namespace

// Each _data slot adds rows, and the slot of the same name runs once per row, reading the columns
// with QFETCH.
class TestOutputWatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // What real runs of both yt-dlp generations say: the step lines in order, the files left
    // and the line after "✔ Download completed successfully." (the runs' folder taken as
    // /home/user/Videos, against which the relative names of the first set resolve).
    void recorded_runs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("already_there");
        QTest::addColumn<QString>("status");
        // What a cut would leave unfinished at the end of the output, and the video's files.
        QTest::addColumn<QStringList>("unfinished");
        QTest::addColumn<QStringList>("video_files");

        // QStringLiteral needs a string literal, so the recordings' root folder comes in as a
        // preprocessor macro.
        const QString data = QStringLiteral(ZELVO_TEST_DATA_DIR);
        const QString converting_mkv = QStringLiteral("Converting to MKV\u2026\n");
        // The first set of recordings names files relative to their folder (DEST/...). Their
        // status lines are expected with /home/user/Videos in front, the folder recorded_runs
        // passes.
        const QString merged = QStringLiteral("DEST/manifest.mp4");
        const QString mkv = QStringLiteral("DEST/clip.mkv");
        const QString saved_merged =
            QStringLiteral("Saved as: /home/user/Videos/DEST/manifest.mp4\n");
        const QString saved_mkv = QStringLiteral("Saved as: /home/user/Videos/DEST/clip.mkv\n");
        // The same three rows run against each generation's recording folder, so the watch must
        // read the older and the newer wording alike.
        for (const char *generation : {"2023.03.04", "2026.08.19", "2026.08.19-zipapp"}) {
            const QString dir = data + QStringLiteral("/yt-dlp/") + QLatin1String(generation);
            // addRow returns a reference to the new row; the lambda returns its address so each
            // call site can dereference it and stream the columns, with the generation in front of
            // the row name.
            auto row = [&](const char *name) { return &QTest::addRow("%s %s", generation, name); };
            // Two parts merged; the MP4 recode then finds nothing to do.
            *row("dash merge, mp4 recode") << dir + QStringLiteral("/download-dash-480p-mp4.merged")
                                           << QStringList{MERGING} << QStringList{merged} << false
                                           << saved_merged << QStringList{} << QStringList{merged};
            *row("mp4 recoded to mkv")
                << dir + QStringLiteral("/download-mp4-mkv.merged") << QStringList{converting_mkv}
                << QStringList{mkv} << false << saved_mkv << QStringList{} << QStringList{mkv};
            *row("404") << dir + QStringLiteral("/download-404.merged") << QStringList{}
                        << QStringList{} << false << QString() << QStringList{} << QStringList{};
        }
        const QString already = QStringLiteral(
            "The file was already in the destination folder, so nothing new was downloaded: ");
        const QString playlist_saved =
            QStringLiteral("Saved as separate files: /home/user/Videos/DEST/Two videos (1).mp4, "
                           "/home/user/Videos/DEST/Two videos (2).mp4\n");
        // The rerun, playlist and stopped-conversion recordings are only kept for these two
        // generations.
        for (const char *generation : {"2023.03.04", "2026.08.19-zipapp"}) {
            const QString dir = data + QStringLiteral("/yt-dlp/") + QLatin1String(generation);
            // The same downloads run a second time into the same folder.
            QTest::addRow("%s dash merge again", generation)
                << dir + QStringLiteral("/download-again.merged") << QStringList{}
                << QStringList{merged} << true
                << already + QStringLiteral("/home/user/Videos/DEST/manifest.mp4\n")
                << QStringList{} << QStringList{merged};
            QTest::addRow("%s mp4 to mkv again", generation)
                << dir + QStringLiteral("/download-mp4-mkv-again.merged") << QStringList{}
                << QStringList{mkv} << true
                << already + QStringLiteral("/home/user/Videos/DEST/clip.mkv\n") << QStringList{}
                << QStringList{mkv};
            // A page with two videos, each merged from its parts: both files count.
            QTest::addRow("%s playlist of two merged videos", generation)
                << dir + QStringLiteral("/download-playlist-merged.merged")
                << QStringList{MERGING, MERGING}
                << QStringList{QStringLiteral("DEST/Two videos (1).mp4"),
                               QStringLiteral("DEST/Two videos (2).mp4")}
                << false << playlist_saved << QStringList{}
                << QStringList{QStringLiteral("DEST/Two videos (2).mp4")};
            // Stopped (SIGTERM to the group) while FFmpeg converts: the MP4 it writes is
            // unfinished, the downloaded MKV it reads is whole.
            QTest::addRow("%s conversion stopped", generation)
                << dir + QStringLiteral("/download-mkv-mp4-stopped.merged")
                << QStringList{QStringLiteral("Converting to MP4\u2026\n")}
                << QStringList{QStringLiteral("DEST/long.mp4")} << false
                << QStringLiteral("Saved as: /home/user/Videos/DEST/long.mp4\n")
                << QStringList{QStringLiteral("DEST/long.mp4")}
                << QStringList{QStringLiteral("DEST/long.mkv"), QStringLiteral("DEST/long.mp4")};
        }
        // The error recordings name absolute /tmp/dl paths, so resolving them against
        // /home/user/Videos leaves them unchanged in the status.
        for (const char *generation : {"2023.03.04", "2026.08.19", "2026.08.19-urllib"}) {
            const QString dir =
                data + QStringLiteral("/yt-dlp-errors/") + QLatin1String(generation);
            QTest::addRow("%s single mp4", generation)
                << dir + QStringLiteral("/baseline-mp4.txt") << QStringList{}
                << QStringList{QStringLiteral("/tmp/dl/clip.mp4")} << false
                << QStringLiteral("Saved as: /tmp/dl/clip.mp4\n") << QStringList{}
                << QStringList{QStringLiteral("/tmp/dl/clip.mp4")};
            QTest::addRow("%s dash merge", generation)
                << dir + QStringLiteral("/baseline-dash-merge.txt") << QStringList{MERGING}
                << QStringList{QStringLiteral("/tmp/dl/manifest.mp4")} << false
                << QStringLiteral("Saved as: /tmp/dl/manifest.mp4\n") << QStringList{}
                << QStringList{QStringLiteral("/tmp/dl/manifest.mp4")};
            // No FFmpeg: yt-dlp leaves video and sound apart and still ends well.
            const QStringList parts{QStringLiteral("/tmp/dl/manifest.f0.mp4"),
                                    QStringLiteral("/tmp/dl/manifest.f2.m4a")};
            // Both leftover parts count as saved files and as the video's files, so the status
            // uses the "separate files" wording for two paths.
            QTest::addRow("%s ffmpeg missing, parts not merged", generation)
                << dir + QStringLiteral("/ffmpeg-missing-merge.txt") << QStringList{} << parts
                << false
                << QStringLiteral("Saved as separate files: /tmp/dl/manifest.f0.mp4, "
                                  "/tmp/dl/manifest.f2.m4a\n")
                << QStringList{} << parts;
            // Cut short by the server again and again: the download never got its final name.
            QTest::addRow("%s connection closed", generation)
                << dir + QStringLiteral("/conn-closed.txt") << QStringList{}
                << QStringList{QStringLiteral("/tmp/dl/video.mp4")} << false
                << QStringLiteral("Saved as: /tmp/dl/video.mp4\n")
                << QStringList{QStringLiteral("/tmp/dl/video.mp4")}
                << QStringList{QStringLiteral("/tmp/dl/video.mp4")};
        }
    }

    void recorded_runs()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, files);
        QFETCH(bool, already_there);
        QFETCH(QString, status);
        QFETCH(QStringList, unfinished);
        QFETCH(QStringList, video_files);
        Watched watched;
        // A recording that cannot be opened fails here, naming its path, rather than as a puzzling
        // empty comparison below.
        QVERIFY2(watch_recording(file, watched), qPrintable(file));
        QCOMPARE(watched.steps, steps);
        QCOMPARE(watched.watch.saved_files(), files);
        QCOMPARE(watched.watch.already_there(), already_there);
        // The status is built against the folder the runs were recorded in, which turns the
        // relative DEST names into absolute paths.
        QCOMPARE(saved_file_status_text(watched.watch, QStringLiteral("/home/user/Videos")),
                 status);
        QCOMPARE(watched.watch.unfinished_files(), unfinished);
        QCOMPARE(watched.watch.video_files(), video_files);
    }

    // The lines yt-dlp's post-processors print, as their sources word them: the first line of
    // each step names it; their other lines and everything else name nothing.
    void step_lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("step");
        // The file the step writes, which a cut leaves unfinished.
        QTest::addColumn<QStringList>("writes");

        const QString fixing = QStringLiteral("Fixing up the file\u2026\n");
        // Each row is one line fed to a fresh watch; step defaults to empty for lines that name no
        // step, and writes defaults to no unfinished file.
        auto row = [](const char *name, const char *line, const QString &step = {},
                      const char *writes = nullptr) {
            QTest::newRow(name) << QString::fromUtf8(line) << step
                                << (writes ? QStringList{QString::fromUtf8(writes)}
                                           : QStringList{});
        };
        // A merge and a fix-up write a temporary file beside the named one, which takes its place
        // at the end; a conversion writes its result under its own name.
        row("merge", "[Merger] Merging formats into \"/v/My clip.mp4\"\n", MERGING,
            "/v/My clip.temp.mp4");
        row("convert",
            "[VideoConvertor] Converting video from webm to mp4; Destination: /v/a.mp4\n",
            QStringLiteral("Converting to MP4\u2026\n"), "/v/a.mp4");
        row("remux", "[VideoRemuxer] Remuxing video from mp4 to mkv; Destination: /v/a.mkv\n",
            QStringLiteral("Repackaging as MKV\u2026\n"), "/v/a.mkv");
        row("extract audio", "[ExtractAudio] Destination: /v/a.mp3\n",
            QStringLiteral("Extracting audio\u2026\n"), "/v/a.mp3");
        // All Fixup post-processors share one step text, and each writes the temporary beside its
        // quoted file, for example /v/a.mp4 gives /v/a.temp.mp4.
        row("fixup m3u8", "[FixupM3u8] Fixing MPEG-TS in MP4 container of \"/v/a.mp4\"\n", fixing,
            "/v/a.temp.mp4");
        row("fixup m4a", "[FixupM4a] Correcting container of \"/v/a.m4a\"\n", fixing,
            "/v/a.temp.m4a");
        row("fixup stretched", "[FixupStretched] Fixing aspect ratio of \"/v/a.mp4\"\n", fixing,
            "/v/a.temp.mp4");
        row("fixup timestamp", "[FixupTimestamp] Fixing frame timestamp of \"/v/a.mp4\"\n", fixing,
            "/v/a.temp.mp4");
        row("fixup moov", "[FixupDuplicateMoov] Fixing duplicate MOOV atoms of \"/v/a.mp4\"\n",
            fixing, "/v/a.temp.mp4");
        row("fixup duration", "[FixupDuration] Fixing video duration of \"/v/a.mp4\"\n", fixing,
            "/v/a.temp.mp4");
        row("embed subtitles", "[EmbedSubtitle] Embedding subtitles in \"/v/a.mkv\"\n",
            QStringLiteral("Adding subtitles\u2026\n"), "/v/a.temp.mkv");
        row("metadata", "[Metadata] Adding metadata to \"/v/a.mp4\"\n",
            QStringLiteral("Adding the title and other details\u2026\n"), "/v/a.temp.mp4");
        row("embed thumbnail", "[EmbedThumbnail] ffmpeg: Adding thumbnail to \"/v/a.mp4\"\n",
            QStringLiteral("Adding the thumbnail\u2026\n"), "/v/a.temp.mp4");
        // Thumbnail conversion, subtitle conversion and chapter splitting give a step but leave no
        // unfinished file.
        row("convert thumbnail",
            "[ThumbnailsConvertor] Converting thumbnail \"/v/a.webp\" to jpg\n",
            QStringLiteral("Converting the thumbnail\u2026\n"));
        row("convert subtitles", "[SubtitlesConvertor] Converting subtitles\n",
            QStringLiteral("Converting subtitles\u2026\n"));
        row("split chapters", "[SplitChapters] Splitting video by chapters; 3 chapters found\n",
            QStringLiteral("Splitting into chapters\u2026\n"));
        row("remove chapters", "[ModifyChapters] Removing chapters from /v/a.mp4\n",
            QStringLiteral("Removing chapters\u2026\n"), "/v/a.temp.mp4");
        row("concat", "[Concat] Concatenating 3 files; Destination: /v/all.mp4\n",
            QStringLiteral("Joining the parts\u2026\n"), "/v/all.mp4");
        // The last line of an output may come without its newline, as the splitter's finish
        // returns it, and must be read the same.
        row("last line without its end", "[Merger] Merging formats into \"/v/a.mp4\"", MERGING,
            "/v/a.temp.mp4");
        // A download writes "….part" and renames it only once it is whole; till its end line
        // the final name is the one a cut must not leave behind.
        row("download destination", "[download] Destination: /v/a.f1.mp4\n", {}, "/v/a.f1.mp4");

        // The rows from here expect neither a step nor an unfinished file. They cover a
        // post-processor reporting nothing to do, a per-chapter line, a progress redraw, a
        // deletion, a tag that does not open the line, and an empty line.
        row("nothing to convert",
            "[VideoConvertor] Not converting media file \"/v/a.mp4\"; already is in target "
            "format mp4\n");
        row("audio already right",
            "[ExtractAudio] Not converting audio /v/a.m4a; the file is already in a common audio "
            "format\n");
        row("no metadata", "[Metadata] There isn't any metadata to add\n");
        row("no subtitles", "[EmbedSubtitle] There aren't any subtitles to embed\n");
        row("one chapter of a split", "[SplitChapters] Chapter 001; Destination: /v/a - 001.mp4\n");
        row("progress", "[download]  42.5% of   10.00MiB at    1.00MiB/s ETA 00:05\n");
        row("deleting a part", "Deleting original file /v/a.f1.mp4 (pass -k to keep)\n");
        // A tag only counts at the start of the line; with other text in front of it, this merge
        // line must be ignored.
        row("tag inside a line", "ETA 00:00[Merger] Merging formats into \"/v/a.mp4\"\n");
        row("empty", "");
    }

    void step_lines()
    {
        QFETCH(QString, line);
        QFETCH(QString, step);
        QFETCH(QStringList, writes);
        OutputWatch watch;
        // value_or(QString()) maps "no step" to an empty string so both kinds of row compare
        // alike.
        QCOMPARE(watch.take_line(line).value_or(QString()), step);
        QCOMPARE(watch.unfinished_files(), writes);
        // unfinished_changes is expected to be 1 exactly when the single line named an unfinished
        // file, and 0 otherwise.
        QCOMPARE(watch.unfinished_changes(), writes.isEmpty() ? 0u : 1u);
    }

    // What a cut would leave unfinished as the output goes on, and what the video keeps.
    void unfinished_files_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("unfinished");
        QTest::addColumn<QStringList>("video_files");
        // Adds the newline each output line ends with, so the rows look like the real stream.
        auto lines = [](std::initializer_list<const char *> texts) {
            QStringList list;
            for (const char *text : texts)
                list.append(QString::fromUtf8(text) + QLatin1Char('\n'));
            return list;
        };
        const QString a = QStringLiteral("/v/a.mp4");
        // Until its end line comes, the Destination file stays unfinished and already counts among
        // the video's files.
        QTest::newRow("download under way")
            << lines({"[download] Destination: /v/a.mp4", "[download]  42.0% of 1.00MiB"})
            << QStringList{a} << QStringList{a};
        // Near the end a redraw reads "100.0%"; the end line, "100%", comes after the rename.
        QTest::newRow("download at its last redraw")
            << lines({"[download] Destination: /v/a.mp4", "[download] 100.0% of 1.00MiB"})
            << QStringList{a} << QStringList{a};
        // The "100% of … in" end line clears the unfinished file but keeps it among the video's
        // files.
        QTest::newRow("download ended")
            << lines({"[download] Destination: /v/a.mp4",
                      "[download] 100% of 1.00MiB in 00:00:01 at 1.00MiB/s"})
            << QStringList{} << QStringList{a};
        // "has already been downloaded" also marks the Destination file as whole.
        QTest::newRow("download found whole")
            << lines({"[download] Destination: /v/a.mp4",
                      "[download] /v/a.mp4 has already been downloaded"})
            << QStringList{} << QStringList{a};
        // A second Destination makes the new part the unfinished one, while the ended first part
        // stays in video_files.
        QTest::newRow("second part under way")
            << lines({"[download] Destination: /v/a.f1.mp4", "[download] 100% of 1.00MiB",
                      "[download] Destination: /v/a.f2.m4a"})
            << QStringList{QStringLiteral("/v/a.f2.m4a")}
            << QStringList{QStringLiteral("/v/a.f1.mp4"), QStringLiteral("/v/a.f2.m4a")};
        // A merge makes the temporary beside the merged name unfinished. It adds the merged name
        // to video_files after both parts.
        QTest::newRow("merge under way")
            << lines({"[download] Destination: /v/a.f1.mp4", "[download] 100% of 1.00MiB",
                      "[download] Destination: /v/a.f2.m4a", "[download] 100% of 1.00MiB",
                      "[Merger] Merging formats into \"/v/a.mp4\""})
            << QStringList{QStringLiteral("/v/a.temp.mp4")}
            << QStringList{QStringLiteral("/v/a.f1.mp4"), QStringLiteral("/v/a.f2.m4a"), a};
        // The deletion after the merge clears the merge's temporary from unfinished and drops the
        // deleted part, so only the merged file remains.
        QTest::newRow("merge ended")
            << lines({"[download] Destination: /v/a.f1.mp4", "[download] 100% of 1.00MiB",
                      "[Merger] Merging formats into \"/v/a.mp4\"",
                      "Deleting original file /v/a.f1.mp4 (pass -k to keep)"})
            << QStringList{} << QStringList{a};
        // The conversion's destination replaces the merge's temporary as the unfinished file; the
        // merged webm stays among the video's files.
        QTest::newRow("conversion of a merged file")
            << lines({"[Merger] Merging formats into \"/v/a.webm\"",
                      "[VideoConvertor] Converting video from webm to mp4; Destination: /v/a.mp4"})
            << QStringList{a} << QStringList{QStringLiteral("/v/a.webm"), a};
        // The audio would take the original's name: it is written beside it, and the original
        // is never taken for the unfinished file.
        QTest::newRow("audio under the original's name")
            << lines({"[download] Destination: /v/a.m4a", "[download] 100% of 1.00MiB",
                      "[ExtractAudio] Destination: /v/a.m4a"})
            << QStringList{QStringLiteral("/v/a.temp.m4a")}
            << QStringList{QStringLiteral("/v/a.m4a")};
        // Starting the next playlist item ends the unfinished download without a 100% line, yet
        // video_files keeps the earlier item's file.
        QTest::newRow("next item of a playlist")
            << lines({"[download] Destination: /v/a.mp4", "[download] Downloading item 2 of 2"})
            << QStringList{} << QStringList{a};
    }

    void unfinished_files()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, unfinished);
        QFETCH(QStringList, video_files);
        Watched watched;
        for (const QString &line : lines)
            feed(watched, line);
        QCOMPARE(watched.watch.unfinished_files(), unfinished);
        QCOMPARE(watched.watch.video_files(), video_files);
    }

    void temporary_names_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("temporary");
        auto row = [](const char *path, const char *temporary) {
            QTest::newRow(path) << QString::fromUtf8(path) << QString::fromUtf8(temporary);
        };
        // The expected results show ".temp" going in before the last extension of the file name
        // only: /v/a.b.webm gives /v/a.b.temp.webm. A name with no extension, a dot-file or a dot
        // only in a folder name gets ".temp" at its end. Backslash paths follow the same rule.
        row("/v/a.mp4", "/v/a.temp.mp4");
        row("/v/a.b.webm", "/v/a.b.temp.webm");
        row("/v/no extension", "/v/no extension.temp");
        row("/v/.hidden", "/v/.hidden.temp");
        row("/v.dir/name", "/v.dir/name.temp");
        row("C:\\v.dir\\a.mp4", "C:\\v.dir\\a.temp.mp4");
    }

    void temporary_names()
    {
        QFETCH(QString, path);
        QFETCH(QString, temporary);
        QCOMPARE(temporary_beside(path), temporary);
    }

    // Which files a sequence of lines leaves, and the line the result then gets (folder /v).
    void saved_files_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("already_there");
        QTest::addColumn<QString>("status");

        auto lines = [](std::initializer_list<const char *> texts) {
            QStringList list;
            for (const char *text : texts)
                list.append(QString::fromUtf8(text) + QLatin1Char('\n'));
            return list;
        };
        const QString already = QStringLiteral("The file was already in the destination folder, "
                                               "so nothing new was downloaded");
        // A line naming no file leaves no saved file, no already-there flag and an empty status.
        QTest::newRow("nothing named") << lines({"[info] a: Downloading 1 format(s): 18"})
                                       << QStringList{} << false << QString();
        // Printed when the name does not fit the console's encoding: "The file" is no name.
        QTest::newRow("already there, unnamed")
            << lines({"[download] The file has already been downloaded"}) << QStringList{} << true
            << already + QStringLiteral(".\n");
        // A download whose part was whole already: the name came with its "Destination:".
        QTest::newRow("already there, named by the destination")
            << lines({"[download] Destination: a.mp4",
                      "[download] The file has already been downloaded"})
            << QStringList{QStringLiteral("a.mp4")} << true
            << already + QStringLiteral(": /v/a.mp4\n");
        // Parts found on disk do not count as already there once a merge follows: the merged name
        // is the saved file and the status says "Saved as".
        QTest::newRow("parts already there, then merged")
            << lines({"[download] a.f1.mp4 has already been downloaded",
                      "[download] a.f2.m4a has already been downloaded",
                      "[Merger] Merging formats into \"a.mp4\""})
            << QStringList{QStringLiteral("a.mp4")} << false
            << QStringLiteral("Saved as: /v/a.mp4\n");
        // already_there holds when every video of the list was found on disk, and the status then
        // uses the plural wording with both paths.
        QTest::newRow("playlist, every video already there")
            << lines({"[download] Downloading item 1 of 2",
                      "[download] a.mp4 has already been downloaded",
                      "[download] Downloading item 2 of 2",
                      "[download] b.mp4 has already been downloaded"})
            << QStringList{QStringLiteral("a.mp4"), QStringLiteral("b.mp4")} << true
            << QStringLiteral("The files were already in the destination folder, so nothing new "
                              "was downloaded: /v/a.mp4, /v/b.mp4\n");
        // The older wording ends in "and merged"; only the path before " has already been
        // downloaded" is kept, and it is absolute, so /v is not put in front.
        QTest::newRow("already there, older wording")
            << lines({"[download] /d/a.mp4 has already been downloaded and merged"})
            << QStringList{QStringLiteral("/d/a.mp4")} << true
            << already + QStringLiteral(": /d/a.mp4\n");
        // The merge replaces both Destination parts, the conversion adds a.mp4, and the deletion
        // removes a.webm, so only a.mp4 is left.
        QTest::newRow("a merged file converted")
            << lines({"[download] Destination: a.f1.mp4", "[download] Destination: a.f2.m4a",
                      "[Merger] Merging formats into \"a.webm\"",
                      "[VideoConvertor] Converting video from webm to mp4; Destination: a.mp4",
                      "Deleting original file a.webm (pass -k to keep)"})
            << QStringList{QStringLiteral("a.mp4")} << false
            << QStringLiteral("Saved as: /v/a.mp4\n");
        // MoveFiles replaces the moved path with its target, which is absolute and so reaches the
        // status unchanged.
        QTest::newRow("moved out of a temporary folder")
            << lines({"[download] Destination: /tmp/t/a.mp4",
                      "[MoveFiles] Moving file \"/tmp/t/a.mp4\" to \"/d/a.mp4\""})
            << QStringList{QStringLiteral("/d/a.mp4")} << false
            << QStringLiteral("Saved as: /d/a.mp4\n");
        // Deleting original file removes a.m4a from the saved list, leaving a single file and the
        // singular wording.
        QTest::newRow("a deleted part is gone")
            << lines({"[download] Destination: a.mp4", "[download] Destination: a.m4a",
                      "Deleting original file a.m4a (pass -k to keep)"})
            << QStringList{QStringLiteral("a.mp4")} << false
            << QStringLiteral("Saved as: /v/a.mp4\n");
        // The saved name is everything inside the outer quotes, inner quotes and the blank before
        // .mp4 included.
        QTest::newRow("quotes and blanks in the name")
            << lines({"[Merger] Merging formats into \"/d/He said \"hi\" .mp4\""})
            << QStringList{QStringLiteral("/d/He said \"hi\" .mp4")} << false
            << QStringLiteral("Saved as: /d/He said \"hi\" .mp4\n");
        // A playlist: single files add up; a merged video is followed by the next one's parts.
        QTest::newRow("playlist of single files")
            << lines({"[download] Destination: a.mp4", "[download] Destination: b.mp4"})
            << QStringList{QStringLiteral("a.mp4"), QStringLiteral("b.mp4")} << false
            << QStringLiteral("Saved as separate files: /v/a.mp4, /v/b.mp4\n");
        // A long one, or a flood of output: a few names are kept, and how many there were.
        QStringList many;
        // With 10000 destinations only the last four names are kept, yet the status counts all
        // 10000 and names the last one.
        for (int k = 1; k <= 10000; ++k)
            many << QStringLiteral("[download] Destination: %1.mp4\n").arg(k);
        QTest::newRow("playlist of 10,000 single files")
            << many
            << QStringList{QStringLiteral("9997.mp4"), QStringLiteral("9998.mp4"),
                           QStringLiteral("9999.mp4"), QStringLiteral("10000.mp4")}
            << false << QStringLiteral("Saved 10000 files, the last of them as: /v/10000.mp4\n");
        // Every video of a playlist counts, also when its parts were merged.
        QTest::newRow("playlist, next video after a merge")
            << lines({"[Merger] Merging formats into \"a.mp4\"", "[download] Destination: b.f1.mp4",
                      "[download] Destination: b.f2.m4a",
                      "[Merger] Merging formats into \"b.mp4\""})
            << QStringList{QStringLiteral("a.mp4"), QStringLiteral("b.mp4")} << false
            << QStringLiteral("Saved as separate files: /v/a.mp4, /v/b.mp4\n");
        QTest::newRow("playlist, next video after one already there")
            << lines({"[download] a.mp4 has already been downloaded",
                      "[download] Destination: b.mp4"})
            << QStringList{QStringLiteral("a.mp4"), QStringLiteral("b.mp4")} << false
            << QStringLiteral("Saved as separate files: /v/a.mp4, /v/b.mp4\n");
        // A long playlist of merged videos keeps the newest few names and counts the rest.
        QStringList merged;
        // Each of the 10000 items prints its item line, two part destinations, the merge and two
        // deletions, as a playlist of merged videos does.
        for (int k = 1; k <= 10000; ++k) {
            merged << QStringLiteral("[download] Downloading item %1 of 10000\n").arg(k)
                   << QStringLiteral("[download] Destination: %1.f1.mp4\n").arg(k)
                   << QStringLiteral("[download] Destination: %1.f2.m4a\n").arg(k)
                   << QStringLiteral("[Merger] Merging formats into \"%1.mp4\"\n").arg(k)
                   << QStringLiteral("Deleting original file %1.f1.mp4 (pass -k to keep)\n").arg(k)
                   << QStringLiteral("Deleting original file %1.f2.m4a (pass -k to keep)\n").arg(k);
        }
        // Each video's parts push an earlier name out before the merge takes their place.
        QTest::newRow("playlist of 10,000 merged videos")
            << merged
            << QStringList{QStringLiteral("9998.mp4"), QStringLiteral("9999.mp4"),
                           QStringLiteral("10000.mp4")}
            << false << QStringLiteral("Saved 10000 files, the last of them as: /v/10000.mp4\n");
    }

    void saved_files()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, files);
        QFETCH(bool, already_there);
        QFETCH(QString, status);
        Watched watched;
        for (const QString &line : lines)
            feed(watched, line);
        QCOMPARE(watched.watch.saved_files(), files);
        QCOMPARE(watched.watch.already_there(), already_there);
        // Relative names are resolved against /v in the status, while absolute ones pass through
        // unchanged.
        QCOMPARE(saved_file_status_text(watched.watch, QStringLiteral("/v")), status);
    }

    // The rows differ by host, because which paths count as absolute and which separator the
    // result uses depend on the platform.
    void absolute_paths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("absolute");
        auto row = [](const char *name, const char *path, const char *folder, const char *abs) {
            QTest::newRow(name) << QString::fromUtf8(path) << QString::fromUtf8(folder)
                                << QString::fromUtf8(abs);
        };
#ifdef Q_OS_WIN
        // On Windows the result uses backslashes even for forward-slash input, and the folder's
        // trailing slash adds no empty segment.
        row("relative", "DEST\\a.mp4", "C:\\Users\\u\\Videos", "C:\\Users\\u\\Videos\\DEST\\a.mp4");
        row("absolute stays", "D:\\dl\\a.mp4", "C:\\Users\\u\\Videos", "D:\\dl\\a.mp4");
        row("forward slashes", "DEST/a.mp4", "C:/Users/u/Videos/",
            "C:\\Users\\u\\Videos\\DEST\\a.mp4");
#else
        // "." and ".." segments are resolved, a trailing slash on the folder is dropped, and
        // blanks and non-Latin letters pass through unchanged.
        row("relative", "DEST/a.mp4", "/home/u/Videos", "/home/u/Videos/DEST/a.mp4");
        row("absolute stays", "/tmp/dl/a.mp4", "/home/u/Videos", "/tmp/dl/a.mp4");
        row("dot", "./a.mp4", "/home/u/Videos", "/home/u/Videos/a.mp4");
        row("up", "../Music/a.m4a", "/home/u/Videos", "/home/u/Music/a.m4a");
        row("folder ends with a slash", "a.mp4", "/home/u/Videos/", "/home/u/Videos/a.mp4");
        row("blanks and letters of any script", "Видео 1.mp4", "/home/u/My Videos",
            "/home/u/My Videos/Видео 1.mp4");
#endif
    }

    void absolute_paths()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, absolute);
        QCOMPARE(absolute_saved_path(path, folder), absolute);
    }
};

// Runs the slots under a QCoreApplication; the .moc include supplies the meta-object code for the
// Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestOutputWatch)
#include "test_output_watch.moc"
