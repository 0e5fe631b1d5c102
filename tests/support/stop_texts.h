#pragma once

// What the status log says after a stop's result block about the next Start, and what the
// stopped video's row says: the expected texts of every test that stops a download.

#include <QString>

namespace zelvo::test {

// The stopped video was not the queue's last.
inline const QString NEXT_AFTER_IT = QStringLiteral(
    "The next Start Queue goes on with the video after this one; this one is downloaded again "
    "only when the queue starts over from the first video.\n\n");
// The stopped video was the queue's last.
inline const QString NEXT_FROM_THE_TOP = QStringLiteral(
    "The next Start Queue starts over from the first video, so this one is downloaded again "
    "too.\n\n");
inline const QString STOPPED_ROW =
    QStringLiteral("It is downloaded again when the queue starts over from the first video.");

} // namespace zelvo::test
