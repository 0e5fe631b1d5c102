// Worker thread: a download's output turned into the window's updates.

#include "queue/download_output.h"

#include "ytdlp/progress_line.h"

#include <algorithm>

namespace zelvo {

QList<Update> DownloadOutput::feed(const QByteArray &chunk)
{
    QList<Update> updates;
    for (const QByteArray &line : splitter_.feed(chunk))
        add_line(updates, line);
    // yt-dlp writes the CR before each redraw, so the newest one stays unfinished until the
    // next begins: the bar takes its value as soon as new bytes of it arrive, the debug log the
    // line once it is complete. Redraws are padded to one width, so only the arrival of bytes
    // tells that the unfinished line has changed.
    // A redraw is short; a longer unfinished line is left for when it ends, so that output
    // without line ends, read in small pieces, is not decoded again with every piece.
    const qsizetype last_end = std::max(chunk.lastIndexOf('\n'), chunk.lastIndexOf('\r'));
    const bool unfinished_grew = last_end < chunk.size() - 1;
    const qsizetype unfinished = splitter_.unfinished().size();
    if (unfinished_grew && unfinished > 0 && unfinished <= MAX_REDRAW_BYTES) {
        if (const auto percentage =
                progress_percentage(QString::fromLocal8Bit(splitter_.unfinished())))
            add_percentage(updates, *percentage);
    }
    return updates;
}

QList<Update> DownloadOutput::finish()
{
    QList<Update> updates;
    if (std::optional<QByteArray> line = splitter_.finish()) {
        line->append('\n');
        add_line(updates, *line);
    }
    if (!step_.isEmpty()) {
        step_.clear();
        updates.append({Update::Kind::Bar, {}, last_percentage_.value_or(0)});
    }
    return updates;
}

void DownloadOutput::add_line(QList<Update> &updates, const QByteArray &line)
{
    const QString text = QString::fromLocal8Bit(line);
    updates.append({Update::Kind::DebugText, text});
    evidence_.add_line(text);
    if (std::optional<QString> step = watch_.take_line(text)) {
        // FFmpeg gives no progress that yt-dlp passes on: the bar is busy until the step ends.
        updates.append({Update::Kind::StatusText, *step});
        if (step_.isEmpty())
            updates.append({Update::Kind::BarBusy, {}});
        step_ = *step;
    }
    if (const auto percentage = progress_percentage(text))
        add_percentage(updates, *percentage);
}

void DownloadOutput::add_percentage(QList<Update> &updates, double percentage)
{
    updates.append({Update::Kind::Bar, {}, percentage});
    last_percentage_ = percentage;
    step_.clear();
}

} // namespace zelvo
