#pragma once

#include "queue/task.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>

namespace zelvo {

// How long a probe may take before its child is killed and the probe counts as failed.
inline constexpr std::chrono::milliseconds PROBE_TIME_LIMIT{120'000};

// The integer rule: trimmed decimal whole number with an optional sign; "", "NA" (any case),
// fractions, letters and numbers beyond 64 bits are absent.
std::optional<qint64> to_int_or_none(const QString &s);

// Turns yt-dlp's exit code and standard output into a source info, or nothing.
std::optional<SourceInfo> parse_probe_output(int exit_code, const QByteArray &stdout_bytes);

// Runs yt-dlp once and waits, at most `limit`, or until *cancel becomes true. Callable from any
// thread. Every failure gives no source info.
std::optional<SourceInfo> probe_ytdlp_info(const QString &ytdlp_location, const QString &url,
                                           const QString &cookies_path,
                                           std::chrono::milliseconds limit = PROBE_TIME_LIMIT,
                                           const std::atomic_bool *cancel = nullptr);

} // namespace zelvo
