#pragma once

// Worker thread: a download's output as the window shows it, read by the run.

#include "process/line_splitter.h"
#include "queue/updates.h"
#include "ytdlp/failure.h"
#include "ytdlp/output_watch.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace zelvo {

// Turns the bytes a download writes, in whatever pieces they are read, into what the window
// shows: one debug-log line per output line, the bar's value whenever a line reports a
// percentage, and a status-log line when yt-dlp starts a step after the download, during which
// the bar is busy. Keeps what the result needs: the file left behind and the evidence of a
// failure. Runs on the worker thread; pure, so that every way the reads can fall is tested.
class DownloadOutput {
public:
    // The longest unfinished line that is looked at for a percentage before it ends; yt-dlp's
    // redraws are far shorter.
    static constexpr qsizetype MAX_REDRAW_BYTES = 1024;

    // The updates this piece of output gives, in order.
    QList<Update> feed(const QByteArray &chunk);
    // The output has ended: a last line without an end is delivered with one, so that nothing
    // of the result block is glued to it; a bar still busy shows its last percentage again.
    QList<Update> finish();

    // FFmpeg is at work on a step after the download: the status line naming it, else empty.
    const QString &current_step() const { return step_; }

    const OutputWatch &watch() const { return watch_; }
    const FailureEvidence &evidence() const { return evidence_; }

private:
    void add_line(QList<Update> &updates, const QByteArray &line);
    void add_percentage(QList<Update> &updates, double percentage);

    LineSplitter splitter_;
    OutputWatch watch_;
    FailureEvidence evidence_;
    QString step_;
    std::optional<double> last_percentage_;
};

} // namespace zelvo
