#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zelvo {

// Follows a download's output for what its progress lines do not tell: the steps yt-dlp has
// FFmpeg run after the download (merging, converting, fixing up, extracting, ...) and the file
// the download leaves. Fed every complete output line in order, as the runner splits them.
class OutputWatch {
public:
    // Takes one output line; its line end, if any, is ignored. When the line starts a step after
    // the download, returns the status-log line naming the step (one per step, ended by LF).
    std::optional<QString> take_line(const QString &line);

    // The newest files the download left, at most MAX_NAMED_FILES of them, as yt-dlp names them
    // (absolute, or relative to the folder it ran in), normally one: the merged, converted or
    // downloaded file. Several when parts were left apart (no FFmpeg to merge them, or a
    // playlist of single files); for a playlist whose videos are merged or converted, the last
    // video's. Empty when no line named a file.
    const QStringList &saved_files() const { return files_; }
    // Files of the same list named before those, no longer kept: a long playlist of single
    // files, or a flood of output, holds only a few names whatever it prints.
    qsizetype earlier_files() const { return earlier_files_; }

    static constexpr qsizetype MAX_NAMED_FILES = 4;

    // yt-dlp found the file already in the folder and downloaded nothing.
    bool already_there() const { return already_there_; }

private:
    void start_list(QStringList files);

    QStringList files_;
    qsizetype earlier_files_ = 0;
    // files_ holds a finished file (merged, converted, found already there): the next download
    // begins a new list instead of adding a part to it.
    bool finished_ = false;
    bool already_there_ = false;
};

// A path from yt-dlp's output made absolute against the folder yt-dlp ran in (the task's
// destination), in the platform's own separators.
QString absolute_saved_path(const QString &path, const QString &folder);

// The status-log line that follows the success line ("Download completed successfully."): where
// the file was saved (for more files than are kept, how many and the last one), or that nothing
// was downloaded because the file was already there; paths made absolute against `folder`.
// Empty when the output named no file and did not say it was there.
QString saved_file_status_text(const OutputWatch &watch, const QString &folder);

} // namespace zelvo
