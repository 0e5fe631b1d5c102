#include "ytdlp/output_watch.h"

#include <QDir>
#include <QList>
#include <QRegularExpression>

namespace zelvo {

namespace {

// A line by which yt-dlp starts a step after the download. `text` names the step in the status
// log; a %1 in it stands for the target extension in capitals, captured by group `ext`. A step
// that writes a new file names it in group `output`. Group 0 means none.
struct StepStart {
    QRegularExpression pattern;
    QString text;
    int output = 0;
    int ext = 0;
};

// The lines yt-dlp's post-processors print as they start FFmpeg (the same in 2023.03.04 and
// 2026.08.19); their other lines ("Not converting ...", "There aren't any subtitles ...") start
// nothing. Each step prints one such line.
const QList<StepStart> &step_starts()
{
    static const QList<StepStart> steps = {
        {QRegularExpression(QStringLiteral(R"re(^\[Merger\] Merging formats into "(.+)"$)re")),
         QStringLiteral("Merging video and sound\u2026\n"), 1},
        {QRegularExpression(QStringLiteral(
             R"re(^\[VideoConvertor\] Converting video from \S+ to (\S+); Destination: (.+)$)re")),
         QStringLiteral("Converting to %1\u2026\n"), 2, 1},
        {QRegularExpression(QStringLiteral(
             R"re(^\[VideoRemuxer\] Remuxing video from \S+ to (\S+); Destination: (.+)$)re")),
         QStringLiteral("Repackaging as %1\u2026\n"), 2, 1},
        {QRegularExpression(QStringLiteral(R"re(^\[ExtractAudio\] Destination: (.+)$)re")),
         QStringLiteral("Extracting audio\u2026\n"), 1},
        // FixupM3u8, FixupM4a, FixupStretched, FixupTimestamp, FixupDuration,
        // FixupDuplicateMoov and CopyStream rewrite the file in place.
        {QRegularExpression(QStringLiteral(R"re(^\[(?:Fixup\w+|CopyStream)\] .+ of ".+"$)re")),
         QStringLiteral("Fixing up the file\u2026\n")},
        {QRegularExpression(
             QStringLiteral(R"re(^\[EmbedSubtitle\] Embedding subtitles in ".+"$)re")),
         QStringLiteral("Adding subtitles\u2026\n")},
        {QRegularExpression(QStringLiteral(R"re(^\[Metadata\] Adding metadata to ".+"$)re")),
         QStringLiteral("Adding the title and other details\u2026\n")},
        {QRegularExpression(
             QStringLiteral(R"re(^\[EmbedThumbnail\] \S+: Adding thumbnail to ".+"$)re")),
         QStringLiteral("Adding the thumbnail\u2026\n")},
        {QRegularExpression(
             QStringLiteral(R"re(^\[ThumbnailsConvertor\] Converting thumbnail ".+" to \S+$)re")),
         QStringLiteral("Converting the thumbnail\u2026\n")},
        {QRegularExpression(QStringLiteral(R"re(^\[SubtitlesConvertor\] Converting subtitles$)re")),
         QStringLiteral("Converting subtitles\u2026\n")},
        {QRegularExpression(
             QStringLiteral(R"re(^\[SplitChapters\] Splitting video by chapters; )re")),
         QStringLiteral("Splitting into chapters\u2026\n")},
        {QRegularExpression(
             QStringLiteral(R"re(^\[ModifyChapters\] Removing chapters from .+$)re")),
         QStringLiteral("Removing chapters\u2026\n")},
        {QRegularExpression(
             QStringLiteral(R"re(^\[Concat\] Concatenating \d+ files; Destination: (.+)$)re")),
         QStringLiteral("Joining the parts\u2026\n"), 1},
    };
    return steps;
}

const QRegularExpression DESTINATION_RE{QStringLiteral(R"re(^\[download\] Destination: (.+)$)re")};
// "and merged" is what older yt-dlp versions add after a merge.
const QRegularExpression ALREADY_RE{
    QStringLiteral(R"re(^\[download\] (.+) has already been downloaded(?: and merged)?$)re")};
// When the name cannot be printed in the console's encoding.
const QString ALREADY_UNNAMED = QStringLiteral("[download] The file has already been downloaded");
const QRegularExpression DELETED_RE{
    QStringLiteral(R"re(^Deleting original file (.+) \(pass -k to keep\)$)re")};
const QRegularExpression MOVED_RE{
    QStringLiteral(R"re(^\[MoveFiles\] Moving file "(.+)" to "(.+)"$)re")};

} // namespace

std::optional<QString> OutputWatch::take_line(const QString &text)
{
    QString line = text;
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    // Every line of interest opens with "[" or "Deleting"; the rest (most of the output is
    // progress) is passed by at once.
    if (!line.startsWith(QLatin1Char('[')) && !line.startsWith(QLatin1String("Deleting ")))
        return std::nullopt;
    // Progress redraws, nearly all of a flood, are "[download]" lines that name no file; no
    // "[download]" line starts a step.
    const bool download_line = line.startsWith(QLatin1String("[download] "));
    if (download_line && !line.startsWith(QLatin1String("[download] Destination: ")) &&
        !line.contains(QLatin1String(" has already been downloaded")))
        return std::nullopt;

    if (line == ALREADY_UNNAMED) {
        start_list({});
        finished_ = true;
        already_there_ = true;
        return std::nullopt;
    }
    if (const auto match = ALREADY_RE.match(line); match.hasMatch()) {
        start_list({match.captured(1)});
        finished_ = true;
        already_there_ = true;
        return std::nullopt;
    }
    if (const auto match = DESTINATION_RE.match(line); match.hasMatch()) {
        if (finished_) {
            start_list({});
            finished_ = false;
            already_there_ = false;
        }
        if (!files_.contains(match.captured(1))) {
            if (files_.size() == MAX_NAMED_FILES) {
                files_.removeFirst();
                ++earlier_files_;
            }
            files_.append(match.captured(1));
        }
        return std::nullopt;
    }
    if (const auto match = DELETED_RE.match(line); match.hasMatch()) {
        files_.removeAll(match.captured(1));
        return std::nullopt;
    }
    if (const auto match = MOVED_RE.match(line); match.hasMatch()) {
        const qsizetype at = files_.indexOf(match.captured(1));
        if (at >= 0)
            files_[at] = match.captured(2);
        return std::nullopt;
    }
    if (download_line)
        return std::nullopt;
    for (const StepStart &step : step_starts()) {
        const QRegularExpressionMatch match = step.pattern.match(line);
        if (!match.hasMatch())
            continue;
        if (step.output) {
            start_list({match.captured(step.output)});
            finished_ = true;
            already_there_ = false;
        }
        return step.ext ? step.text.arg(match.captured(step.ext).toUpper()) : step.text;
    }
    return std::nullopt;
}

void OutputWatch::start_list(QStringList files)
{
    files_ = std::move(files);
    earlier_files_ = 0;
}

QString absolute_saved_path(const QString &path, const QString &folder)
{
    const QString own = QDir::fromNativeSeparators(path);
    const QString absolute =
        QDir::isAbsolutePath(own) ? own : QDir(QDir::fromNativeSeparators(folder)).filePath(own);
    return QDir::toNativeSeparators(QDir::cleanPath(absolute));
}

QString saved_file_status_text(const OutputWatch &watch, const QString &folder)
{
    QStringList paths;
    for (const QString &file : watch.saved_files())
        paths.append(absolute_saved_path(file, folder));
    const QString joined = paths.join(QStringLiteral(", "));
    if (watch.already_there()) {
        if (paths.isEmpty())
            return QStringLiteral("Nothing was downloaded because the file already exists.\n");
        return QStringLiteral("Nothing was downloaded because the file already exists: ") + joined +
               QLatin1Char('\n');
    }
    if (paths.isEmpty())
        return {};
    if (watch.earlier_files() > 0) {
        return QStringLiteral("Saved %1 files, the last of them as: ")
                   .arg(watch.earlier_files() + paths.size()) +
               paths.last() + QLatin1Char('\n');
    }
    if (paths.size() == 1)
        return QStringLiteral("Saved as: ") + joined + QLatin1Char('\n');
    return QStringLiteral("Saved as separate files: ") + joined + QLatin1Char('\n');
}

} // namespace zelvo
