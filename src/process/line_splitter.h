#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace zelvo {

// Cuts a byte stream into lines at LF, CR LF and a lone CR, whatever the chunk boundaries.
// Every complete line comes out with its end replaced by a single LF. A line that grows past
// MAX_LINE_BYTES without an end is cut there (before a UTF-8 sequence, never inside one) and
// comes out as a line of its own, so no output can make the splitter grow without limit.
class LineSplitter {
public:
    static constexpr qsizetype MAX_LINE_BYTES = 64 * 1024;

    // The lines completed by this chunk, in order.
    QList<QByteArray> feed(const QByteArray &chunk);

    // The stream has ended: the last line if it had no end, else nothing.
    std::optional<QByteArray> finish();

    // The line begun but not ended yet.
    const QByteArray &unfinished() const { return partial_; }

private:
    void cut_long_line(QList<QByteArray> &lines);

    QByteArray partial_;
    // A CR ended the last line; an LF straight after it belongs to the same line end.
    bool after_cr_ = false;
};

} // namespace zelvo
