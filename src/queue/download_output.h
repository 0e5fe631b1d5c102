#pragma once

#include "queue/line_splitter.h"
#include "queue/updates.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace zelvo {

// Turns the bytes a download writes, in whatever pieces they are read, into what the window
// shows: one debug-log line per output line, and the bar's value whenever a line reports a
// percentage. Runs on the worker thread; pure, so that every way the reads can fall is tested.
class DownloadOutput {
public:
    // The updates this piece of output gives, in order.
    QList<Update> feed(const QByteArray &chunk);
    // The output has ended: a last line without an end is delivered with one, so that nothing
    // of the result block is glued to it.
    QList<Update> finish();

    // The last percentage shown, if any.
    std::optional<double> last_percentage() const { return last_percentage_; }

private:
    void add_line(QList<Update> &updates, const QByteArray &line);
    void add_percentage(QList<Update> &updates, double percentage);

    LineSplitter splitter_;
    std::optional<double> last_percentage_;
};

} // namespace zelvo
