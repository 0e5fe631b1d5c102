#include "ytdlp/progress_line.h"

namespace zelvo {

std::optional<double> progress_percentage(const QString &line)
{
    const QRegularExpressionMatch match = YTDLP_PROGRESS_RE.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    // \d also matches digits of other scripts, which toDouble() does not read.
    const double value = match.captured(1).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace zelvo
