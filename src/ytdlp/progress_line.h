#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace zelvo {

// The progress-line pattern; the leftmost match in a line counts.
inline const QRegularExpression YTDLP_PROGRESS_RE{
    QStringLiteral("\\[download\\]\\s+(\\d+(?:\\.\\d+)?)%")};

// The percentage of a progress line, or nothing for any other line.
std::optional<double> progress_percentage(const QString &line);

} // namespace zelvo
