#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace zelvo {

// Cuts a byte stream into lines at LF, CR LF and a lone CR, whatever the chunk boundaries.
// Every complete line comes out with its end replaced by a single LF. A line longer than
// MAX_LINE_BYTES is cut there (before a UTF-8 sequence, never inside one) and its first part comes
// out as a line of its own; the rest is a line that goes on. The cut falls at the same byte
// however the stream is split into chunks, and no output can make the splitter grow without
// limit.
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
    void append_unfinished(const char *bytes, qsizetype count);
    // Moves the first part of a line that has just grown one byte past the longest kept to lines.
    void cut_long_line(QList<QByteArray> &lines);

    QByteArray partial_;
    // A CR ended the last line; an LF straight after it belongs to the same line end.
    bool after_cr_ = false;
};

} // namespace zelvo
