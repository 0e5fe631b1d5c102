#include "ytdlp/output_watch.h"

#include <QDir>
#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace zelvo {

namespace {

// What a step writes while it runs: nothing that a cut leaves under a finished-looking name,
// the file its line names (a conversion writes its result under the final name), or the
// temporary file beside the named one, which replaces the named one only at the end (a merge, a
// fix-up).
enum class Writes { Nothing, Named, BesideNamed };

// A line by which yt-dlp starts a step after the download. `text` names the step in the status
// log; a %1 in it stands for the target extension in capitals, captured by group `ext`. Group
// `file` is the file the line names (0: none); `result` says that the step makes the video's new
// file from the ones it had, which it then stands for.
struct StepStart {
    QRegularExpression pattern;
    QString text;
    int file = 0;
    Writes writes = Writes::Nothing;
    bool result = false;
    int ext = 0;
};

// The lines yt-dlp's post-processors print as they start FFmpeg (the same in 2023.03.04 and
// 2026.08.19); their other lines ("Not converting ...", "There aren't any subtitles ...") start
// nothing. Each step prints one such line.
const QList<StepStart> &step_starts()
{
    static const QList<StepStart> steps = {
        {QRegularExpression(QStringLiteral(R"re(^\[Merger\] Merging formats into "(.+)"$)re")),
         QStringLiteral("Merging video and sound\u2026\n"), 1, Writes::BesideNamed, true},
        {QRegularExpression(QStringLiteral(
             R"re(^\[VideoConvertor\] Converting video from \S+ to (\S+); Destination: (.+)$)re")),
         QStringLiteral("Converting to %1\u2026\n"), 2, Writes::Named, true, 1},
        {QRegularExpression(QStringLiteral(
             R"re(^\[VideoRemuxer\] Remuxing video from \S+ to (\S+); Destination: (.+)$)re")),
         QStringLiteral("Repackaging as %1\u2026\n"), 2, Writes::Named, true, 1},
        // Written beside the original instead when the result would take the original's name.
        {QRegularExpression(QStringLiteral(R"re(^\[ExtractAudio\] Destination: (.+)$)re")),
         QStringLiteral("Extracting audio\u2026\n"), 1, Writes::Named, true},
        // FixupM3u8, FixupM4a, FixupStretched, FixupTimestamp, FixupDuration,
        // FixupDuplicateMoov and CopyStream rewrite the file through a temporary one.
        {QRegularExpression(QStringLiteral(R"re(^\[(?:Fixup\w+|CopyStream)\] .+ of "(.+)"$)re")),
         QStringLiteral("Fixing up the file\u2026\n"), 1, Writes::BesideNamed},
        {QRegularExpression(
             QStringLiteral(R"re(^\[EmbedSubtitle\] Embedding subtitles in "(.+)"$)re")),
         QStringLiteral("Adding subtitles\u2026\n"), 1, Writes::BesideNamed},
        {QRegularExpression(QStringLiteral(R"re(^\[Metadata\] Adding metadata to "(.+)"$)re")),
         QStringLiteral("Adding the title and other details\u2026\n"), 1, Writes::BesideNamed},
        {QRegularExpression(
             QStringLiteral(R"re(^\[EmbedThumbnail\] \S+: Adding thumbnail to "(.+)"$)re")),
         QStringLiteral("Adding the thumbnail\u2026\n"), 1, Writes::BesideNamed},
        {QRegularExpression(
             QStringLiteral(R"re(^\[ThumbnailsConvertor\] Converting thumbnail ".+" to \S+$)re")),
         QStringLiteral("Converting the thumbnail\u2026\n")},
        {QRegularExpression(QStringLiteral(R"re(^\[SubtitlesConvertor\] Converting subtitles$)re")),
         QStringLiteral("Converting subtitles\u2026\n")},
        {QRegularExpression(
             QStringLiteral(R"re(^\[SplitChapters\] Splitting video by chapters; )re")),
         QStringLiteral("Splitting into chapters\u2026\n")},
        {QRegularExpression(
             QStringLiteral(R"re(^\[ModifyChapters\] Removing chapters from (.+)$)re")),
         QStringLiteral("Removing chapters\u2026\n"), 1, Writes::BesideNamed},
        {QRegularExpression(
             QStringLiteral(R"re(^\[Concat\] Concatenating \d+ files; Destination: (.+)$)re")),
         QStringLiteral("Joining the parts\u2026\n"), 1, Writes::Named, true},
    };
    return steps;
}

const QString DESTINATION_PREFIX = QStringLiteral("[download] Destination: ");
// "and merged" is what older yt-dlp versions add after a merge.
const QRegularExpression ALREADY_RE{
    QStringLiteral(R"re(^\[download\] (.+) has already been downloaded(?: and merged)?$)re")};
// When the name cannot be printed in the console's encoding.
const QString ALREADY_UNNAMED = QStringLiteral("[download] The file has already been downloaded");
// The line a download ends with once its file is whole and has its final name ("100% of 2.00MiB
// in 00:00:03 at ..."); while it runs, a redraw at the end reads "100.0% of".
const QString DOWNLOAD_DONE_PREFIX = QStringLiteral("[download] 100% of ");
// A playlist goes on with its next video.
const QRegularExpression NEXT_ITEM_RE{
    QStringLiteral(R"re(^\[download\] Downloading (?:item|video) \d+ of \d+$)re")};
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
    if (download_line) {
        if (line.startsWith(DOWNLOAD_DONE_PREFIX)) {
            if (downloading_) {
                downloading_ = false;
                set_writing({});
            }
            return std::nullopt;
        }
        if (!line.startsWith(DESTINATION_PREFIX) &&
            !line.contains(QLatin1String(" has already been downloaded")) &&
            !line.startsWith(QLatin1String("[download] Downloading ")))
            return std::nullopt;
    }

    if (line == ALREADY_UNNAMED || ALREADY_RE.match(line).hasMatch()) {
        // Also after a "Destination:" of its own, whose download then found it whole: that
        // download wrote nothing after all.
        if (line != ALREADY_UNNAMED)
            add_current(ALREADY_RE.match(line).captured(1));
        if (downloading_)
            wrote_ = wrote_before_download_;
        downloading_ = false;
        found_there_ = true;
        set_writing({});
        return std::nullopt;
    }
    if (line.startsWith(DESTINATION_PREFIX)) {
        const QString path = line.mid(DESTINATION_PREFIX.size());
        wrote_before_download_ = wrote_;
        wrote_ = true;
        add_current(path);
        downloading_ = true;
        step_inputs_.clear();
        set_writing({path});
        return std::nullopt;
    }
    if (NEXT_ITEM_RE.match(line).hasMatch()) {
        video_finished_ = true;
        downloading_ = false;
        set_writing({});
        return std::nullopt;
    }
    if (const auto match = DELETED_RE.match(line); match.hasMatch()) {
        // The step that read it has ended.
        remove_file(match.captured(1));
        step_inputs_.removeAll(match.captured(1));
        set_writing({});
        return std::nullopt;
    }
    if (const auto match = MOVED_RE.match(line); match.hasMatch()) {
        for (Named &named : files_) {
            if (named.path == match.captured(1))
                named.path = match.captured(2);
        }
        set_writing({});
        return std::nullopt;
    }
    if (download_line)
        return std::nullopt;
    for (const StepStart &step : step_starts()) {
        const QRegularExpressionMatch match = step.pattern.match(line);
        if (!match.hasMatch())
            continue;
        downloading_ = false;
        const QString named = step.file ? match.captured(step.file) : QString();
        QStringList inputs;
        for (const Named &file : std::as_const(files_)) {
            if (file.current)
                inputs.append(file.path);
        }
        switch (step.writes) {
        case Writes::Nothing:
            set_writing({});
            break;
        case Writes::Named:
            // The original is never its own result: a result under its name is written beside.
            set_writing({inputs.contains(named) ? temporary_beside(named) : named});
            break;
        case Writes::BesideNamed:
            set_writing({temporary_beside(named)});
            break;
        }
        step_inputs_ =
            step.result ? inputs : (named.isEmpty() ? QStringList{} : QStringList{named});
        if (step.result) {
            replace_current(named);
            wrote_ = true;
        }
        return step.ext ? step.text.arg(match.captured(step.ext).toUpper()) : step.text;
    }
    return std::nullopt;
}

QStringList OutputWatch::saved_files() const
{
    QStringList paths;
    paths.reserve(files_.size());
    for (const Named &named : files_)
        paths.append(named.path);
    return paths;
}

QStringList OutputWatch::video_files() const
{
    QStringList paths = writing_.isEmpty() ? QStringList{} : step_inputs_;
    for (const Named &named : files_) {
        if (named.current && !paths.contains(named.path))
            paths.append(named.path);
    }
    return paths;
}

void OutputWatch::begin_video()
{
    for (Named &named : files_)
        named.current = false;
    current_dropped_ = 0;
    video_finished_ = false;
    step_inputs_.clear();
}

void OutputWatch::add_current(const QString &path)
{
    if (video_finished_)
        begin_video();
    for (Named &named : files_) {
        if (named.path == path) {
            named.current = true;
            return;
        }
    }
    if (files_.size() == MAX_NAMED_FILES) {
        if (files_.first().current)
            ++current_dropped_;
        files_.removeFirst();
        ++earlier_files_;
    }
    files_.append({path, true});
}

void OutputWatch::replace_current(const QString &path)
{
    files_.removeIf([](const Named &named) { return named.current; });
    earlier_files_ -= current_dropped_;
    current_dropped_ = 0;
    video_finished_ = false;
    add_current(path);
    video_finished_ = true;
}

void OutputWatch::remove_file(const QString &path)
{
    files_.removeIf([&path](const Named &named) { return named.path == path; });
}

void OutputWatch::set_writing(QStringList files)
{
    if (files == writing_)
        return;
    writing_ = std::move(files);
    ++writing_changes_;
}

QString absolute_saved_path(const QString &path, const QString &folder)
{
    const QString own = QDir::fromNativeSeparators(path);
    const QString absolute =
        QDir::isAbsolutePath(own) ? own : QDir(QDir::fromNativeSeparators(folder)).filePath(own);
    return QDir::toNativeSeparators(QDir::cleanPath(absolute));
}

QString temporary_beside(const QString &path)
{
    // As Python's os.path.splitext: the extension starts at the last dot of the file's name,
    // not counting the dots it begins with.
    const qsizetype name_at =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
    qsizetype first = name_at;
    while (first < path.size() && path.at(first) == QLatin1Char('.'))
        ++first;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < first)
        return path + QStringLiteral(".temp");
    return path.left(dot) + QStringLiteral(".temp") + path.mid(dot);
}

QString saved_file_status_text(const OutputWatch &watch, const QString &folder)
{
    QStringList paths;
    for (const QString &file : watch.saved_files())
        paths.append(absolute_saved_path(file, folder));
    const QString joined = paths.join(QStringLiteral(", "));
    if (watch.already_there()) {
        if (paths.isEmpty()) {
            return QStringLiteral("The file was already in the destination folder, so nothing "
                                  "new was downloaded.\n");
        }
        if (paths.size() == 1 && watch.earlier_files() == 0) {
            return QStringLiteral("The file was already in the destination folder, so nothing "
                                  "new was downloaded: ") +
                   joined + QLatin1Char('\n');
        }
        return QStringLiteral("The files were already in the destination folder, so nothing new "
                              "was downloaded: ") +
               joined + QLatin1Char('\n');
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
