#pragma once

// What a probe's yt-dlp answered, read: the source info from its printed line, or why there is
// none. Pure; the probe's run itself is the queue's (queue/probe.h).

#include "ytdlp/failure.h"
#include "ytdlp/task.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelvo {

// The integer rule: trimmed decimal whole number with an optional sign; "", "NA" (any case),
// fractions, letters and numbers beyond 64 bits are absent.
std::optional<qint64> to_int_or_none(const QString &s);

// Turns yt-dlp's exit code and standard output into a source info, or nothing.
std::optional<SourceInfo> parse_probe_output(int exit_code, const QByteArray &stdout_bytes);

// What one run of the probe's yt-dlp gave.
struct ProbeRun {
    bool started = false;
    int exit_code = 0;       // -N for a yt-dlp ended by signal N
    bool crashed = false;    // ended by a signal it was not sent for the time limit or a cancel
    bool timed_out = false;  // ended because it took longer than its limit
    bool cancelled = false;  // ended (or never started) because the cancel flag was set
    QString start_error;     // why it could not be started
    QByteArray stdout_bytes; // at most the probe's capture limit of each
    QByteArray stderr_bytes;
};

// What a probe learned: the source info, or why there is none. A source that merely lacks
// numbers (a direct link) is no failure.
struct ProbeOutcome {
    std::optional<SourceInfo> info;
    std::optional<Failure> failure; // nothing for a cancelled probe, which nobody reads
};

// The probe's outcome from one run of its yt-dlp: the answer read, or yt-dlp's standard error
// classified.
ProbeOutcome probe_outcome(const ProbeRun &run);

} // namespace zelvo
