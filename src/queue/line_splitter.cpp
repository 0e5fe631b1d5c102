/*
 * Cuts a byte stream into lines: feed scans each chunk for LF or CR and joins a line's start, kept
 * from earlier chunks, to its rest; finish hands over any unended rest.
 */
#include "queue/line_splitter.h"

namespace zelvo {

QList<QByteArray> LineSplitter::feed(const QByteArray &chunk) {
    QList<QByteArray> lines;
    qsizetype pos = 0;
    const qsizetype size = chunk.size();
    // A CR that ended the last chunk swallows an LF opening this one, so "a\r" then "\nb" gives
    // "a\n" once, not an extra empty line.
    if (after_cr_ && size > 0) {
        if (chunk.front() == '\n')
            pos = 1;
        after_cr_ = false;
    }
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && chunk[end] != '\n' && chunk[end] != '\r')
            ++end;
        // No line end is left, so the rest waits in partial_ for a later chunk or finish().
        if (end == size) {
            partial_.append(chunk.constData() + pos, size - pos);
            break;
        }
        QByteArray line = std::move(partial_);
        partial_ = QByteArray();
        line.append(chunk.constData() + pos, end - pos);
        line.append('\n');
        lines.append(std::move(line));
        pos = end + 1;
        if (chunk[end] == '\r') {
            if (pos < size) {
                if (chunk[pos] == '\n')
                    ++pos;
            } else {
                after_cr_ = true;
            }
        }
    }
    return lines;
}

std::optional<QByteArray> LineSplitter::finish() {
    after_cr_ = false;
    if (partial_.isEmpty())
        return std::nullopt;
    QByteArray last = std::move(partial_);
    partial_ = QByteArray();
    return last;
}

} // namespace zelvo
