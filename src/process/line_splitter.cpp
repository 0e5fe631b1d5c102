#include "process/line_splitter.h"

#include <algorithm>
#include <cstring>

namespace zelvo {

namespace {

// Where the next LF or CR of a chunk is, at or after a position; the chunk's size when there is
// none. Each kind is looked for with memchr and the answer kept until the scan has passed it, so
// a chunk of many lines ended by one kind is not searched to its end for the other at each line.
class LineEndFinder {
public:
    LineEndFinder(const char *data, qsizetype size)
        : data_(data)
        , size_(size)
    {
    }

    qsizetype next(qsizetype from)
    {
        if (next_lf_ < from)
            next_lf_ = find(from, '\n');
        if (next_cr_ < from)
            next_cr_ = find(from, '\r');
        return std::min(next_lf_, next_cr_);
    }

private:
    qsizetype find(qsizetype from, char c) const
    {
        const void *hit = std::memchr(data_ + from, c, size_t(size_ - from));
        return hit ? static_cast<const char *>(hit) - data_ : size_;
    }

    const char *data_;
    qsizetype size_;
    qsizetype next_lf_ = -1;
    qsizetype next_cr_ = -1;
};

} // namespace

QList<QByteArray> LineSplitter::feed(const QByteArray &chunk)
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    const qsizetype size = chunk.size();
    const char *data = chunk.constData();
    if (after_cr_ && size > 0) {
        if (data[0] == '\n')
            pos = 1;
        after_cr_ = false;
    }
    LineEndFinder ends(data, size);
    while (pos < size) {
        const qsizetype end = ends.next(pos);
        // One byte past the longest line kept decides the cut, wherever the chunk ends.
        const qsizetype room = MAX_LINE_BYTES + 1 - partial_.size();
        if (end - pos >= room) {
            append_unfinished(data + pos, room);
            pos += room;
            cut_long_line(lines);
            continue;
        }
        if (end == size) {
            append_unfinished(data + pos, size - pos);
            break;
        }
        QByteArray line = std::move(partial_);
        partial_ = QByteArray();
        line.reserve(line.size() + (end - pos) + 1); // only grows, and then to the size it takes
        line.append(data + pos, end - pos);
        line.append('\n');
        lines.append(std::move(line));
        pos = end + 1;
        if (data[end] == '\r') {
            if (pos < size) {
                if (data[pos] == '\n')
                    ++pos;
            } else {
                after_cr_ = true;
            }
        }
    }
    return lines;
}

void LineSplitter::append_unfinished(const char *bytes, qsizetype count)
{
    // Grows twofold as QByteArray would, but never past the most an unfinished line holds, where
    // QByteArray would round up to twice that.
    const qsizetype needed = partial_.size() + count;
    if (needed > partial_.capacity())
        partial_.reserve(std::min(MAX_LINE_BYTES + 1, std::max(needed, 2 * partial_.capacity())));
    partial_.append(bytes, count);
}

void LineSplitter::cut_long_line(QList<QByteArray> &lines)
{
    // partial_ holds MAX_LINE_BYTES + 1 bytes and no line end.
    qsizetype cut = MAX_LINE_BYTES;
    // Back to the start of a UTF-8 sequence (at most three continuation bytes).
    for (int back = 0; back < 3 && (uchar(partial_.at(cut)) & 0xC0) == 0x80; ++back)
        --cut;
    QByteArray line;
    line.reserve(cut + 1);
    line.append(partial_.constData(), cut);
    line.append('\n');
    lines.append(std::move(line));
    partial_.remove(0, cut); // keeps its room for the rest of the line
}

std::optional<QByteArray> LineSplitter::finish()
{
    after_cr_ = false;
    if (partial_.isEmpty())
        return std::nullopt;
    QByteArray last = std::move(partial_);
    partial_ = QByteArray();
    return last;
}

} // namespace zelvo
