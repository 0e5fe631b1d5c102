#pragma once

#include "queue/failure.h"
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

// How much of each of the probe's output streams is kept; the rest is read and dropped.
inline constexpr qint64 PROBE_CAPTURE_LIMIT = 1024 * 1024;

// What one run of the probe's yt-dlp gave.
struct ProbeRun {
    bool started = false;
    int exit_code = 0;       // -N for a yt-dlp ended by signal N
    bool crashed = false;    // ended by a signal it was not sent for the time limit or a cancel
    bool timed_out = false;  // ended because it took longer than its limit
    bool cancelled = false;  // ended (or never started) because the cancel flag was set
    QString start_error;     // why it could not be started
    QByteArray stdout_bytes; // at most PROBE_CAPTURE_LIMIT bytes of each
    QByteArray stderr_bytes;
};

// Runs the probe command of `ytdlp` (a path, or a name on the search path) and waits, at most
// `limit`, or until *cancel becomes true; whatever yt-dlp started ends with it. Callable from any
// thread; it runs an event loop of its own meanwhile.
ProbeRun run_probe_process(const QString &ytdlp, const QString &url, const QString &cookies_path,
                           std::chrono::milliseconds limit = PROBE_TIME_LIMIT,
                           const std::atomic_bool *cancel = nullptr);

// What a probe learned: the source info, or why there is none. A source that merely lacks
// numbers (a direct link) is no failure.
struct ProbeOutcome {
    std::optional<SourceInfo> info;
    std::optional<Failure> failure; // nothing for a cancelled probe, which nobody reads
};

// The probe's outcome from one run of its yt-dlp: the answer read, or yt-dlp's standard error
// classified.
ProbeOutcome probe_outcome(const ProbeRun &run);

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
