#include "process/line_splitter.h"

namespace zelvo {

QList<QByteArray> LineSplitter::feed(const QByteArray &chunk)
{
    QList<QByteArray> lines;
    qsizetype pos = 0;
    const qsizetype size = chunk.size();
    if (after_cr_ && size > 0) {
        if (chunk.front() == '\n')
            pos = 1;
        after_cr_ = false;
    }
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && chunk[end] != '\n' && chunk[end] != '\r')
            ++end;
        if (end == size) {
            partial_.append(chunk.constData() + pos, size - pos);
            cut_long_line(lines);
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

void LineSplitter::cut_long_line(QList<QByteArray> &lines)
{
    while (partial_.size() > MAX_LINE_BYTES) {
        qsizetype cut = MAX_LINE_BYTES;
        // Back to the start of a UTF-8 sequence (at most three continuation bytes).
        for (int back = 0; back < 3 && (uchar(partial_.at(cut)) & 0xC0) == 0x80; ++back)
            --cut;
        QByteArray line = partial_.left(cut);
        line.append('\n');
        lines.append(std::move(line));
        partial_.remove(0, cut);
    }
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
