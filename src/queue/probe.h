#pragma once

// The probe's run: yt-dlp started with the probe's arguments and waited for, on the thread that
// calls it (a thread of the window's probe pool).

#include "ytdlp/probe_answer.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <optional>

namespace zelvo {

// How long a probe may take before its child is killed and the probe counts as failed.
inline constexpr std::chrono::milliseconds PROBE_TIME_LIMIT{120'000};

// How much of each of the probe's output streams is kept; the rest is read and dropped.
inline constexpr qint64 PROBE_CAPTURE_LIMIT = 1024 * 1024;

// Runs the probe command of `ytdlp` (a path, or a name on the search path) and waits, at most
// `limit`, or until *cancel becomes true; whatever yt-dlp started ends with it. Callable from any
// thread; it runs an event loop of its own meanwhile.
ProbeRun run_probe_process(const QString &ytdlp, const QString &url, const QString &cookies_path,
                           std::chrono::milliseconds limit = PROBE_TIME_LIMIT,
                           const std::atomic_bool *cancel = nullptr);

// Runs yt-dlp once and waits, at most `limit`, or until *cancel becomes true, and tells what it
// learned. Callable from any thread.
ProbeOutcome probe_source(const QString &ytdlp_location, const QString &url,
                          const QString &cookies_path,
                          std::chrono::milliseconds limit = PROBE_TIME_LIMIT,
                          const std::atomic_bool *cancel = nullptr);

// Runs yt-dlp once and waits, at most `limit`, or until *cancel becomes true. Callable from any
// thread. Every failure gives no source info.
std::optional<SourceInfo> probe_ytdlp_info(const QString &ytdlp_location, const QString &url,
                                           const QString &cookies_path,
                                           std::chrono::milliseconds limit = PROBE_TIME_LIMIT,
                                           const std::atomic_bool *cancel = nullptr);

} // namespace zelvo
