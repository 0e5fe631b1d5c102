#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelvo {

// Follows a download's output for what its progress lines do not tell: the steps yt-dlp has
// FFmpeg run after the download (merging, converting, fixing up, extracting, ...), the files the
// download leaves, and the file being written at each moment, which a cut would leave
// unfinished. Fed every complete output line in order, as the runner splits them.
class OutputWatch {
public:
    // Takes one output line; its line end, if any, is ignored. When the line starts a step after
    // the download, returns the status-log line naming the step (one per step, ended by LF).
    std::optional<QString> take_line(const QString &line);

    // The newest files the download left, at most MAX_NAMED_FILES of them, as yt-dlp names them
    // (absolute, or relative to the folder it ran in): for each video the merged, converted or
    // downloaded file, or its parts when they were left apart (no FFmpeg to merge them). A
    // playlist gives one or more per video. Empty when no line named a file.
    QStringList saved_files() const;
    // Files of the same list named before those, no longer kept: a long playlist, or a flood of
    // output, holds only a few names whatever it prints.
    qsizetype earlier_files() const { return earlier_files_; }

    static constexpr qsizetype MAX_NAMED_FILES = 4;

    // yt-dlp found the files already in the folder and wrote nothing new.
    bool already_there() const { return found_there_ && !wrote_; }

    // The file yt-dlp is writing now, as it names it, when a cut would leave it unfinished under
    // a name that looks finished: a download's final name (its ".part" is renamed to it only
    // when it is whole), or the file FFmpeg writes for a step (a conversion's result under its
    // final name, or the temporary file beside the named one that replaces it at the end).
    // Empty between steps and once the file is known to be whole.
    const QStringList &unfinished_files() const { return writing_; }
    // Counts every change of unfinished_files(), so that a reader can look at new names at once.
    quint64 unfinished_changes() const { return writing_changes_; }
    // The files of the video in hand that a cut leaves as they are: what it downloaded (whole,
    // or as a ".part" still), and what the step under way reads. Includes the unfinished files.
    QStringList video_files() const;

private:
    struct Named {
        QString path;
        bool current = false; // of the video in hand
    };
    void add_current(const QString &path);
    // A step's result takes the place of the files it was made from.
    void replace_current(const QString &path);
    void begin_video();
    void remove_file(const QString &path);
    void set_writing(QStringList files);

    QList<Named> files_;
    qsizetype earlier_files_ = 0;
    // Files of the video in hand that the bound pushed out of files_ (counted in earlier_files_).
    qsizetype current_dropped_ = 0;
    // The video in hand has its result (a step made it, or the playlist went on): the next
    // download begins another video.
    bool video_finished_ = false;
    bool found_there_ = false;
    bool wrote_ = false;
    // A "[download] Destination:" whose download has not been seen to end.
    bool downloading_ = false;
    bool wrote_before_download_ = false;
    QStringList writing_;
    QStringList step_inputs_;
    quint64 writing_changes_ = 0;
};

// A path from yt-dlp's output made absolute against the folder yt-dlp ran in (the task's
// destination), in the platform's own separators.
QString absolute_saved_path(const QString &path, const QString &folder);

// The temporary name yt-dlp gives a step's output beside `path`: "a.mp4" becomes "a.temp.mp4".
QString temporary_beside(const QString &path);

// The status-log line that follows the success line ("Download completed successfully."): where
// the file was saved (for more files than are kept, how many and the last one), or that the file
// was already in the folder; paths made absolute against `folder`. Empty when the output named
// no file and did not say it was there.
QString saved_file_status_text(const OutputWatch &watch, const QString &folder);

} // namespace zelvo
