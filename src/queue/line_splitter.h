#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace zelvo {

// Cuts a byte stream into lines at LF, CR LF and a lone CR, whatever the chunk boundaries.
// Every complete line comes out with its end replaced by a single LF.
class LineSplitter {
public:
    // The lines completed by this chunk, in order.
    QList<QByteArray> feed(const QByteArray &chunk);

    // The stream has ended: the last line if it had no end, else nothing.
    std::optional<QByteArray> finish();

private:
    QByteArray partial_;
    // A CR ended the last line; an LF straight after it belongs to the same line end.
    bool after_cr_ = false;
};

} // namespace zelvo
