// A thread of the window's probe pool: the probe's yt-dlp, started and waited for.

#include "queue/probe.h"

#include "base/tool_lookup.h"
#include "process/run_to_end.h"
#include "ytdlp/command.h"

namespace zelvo {

ProbeRun run_probe_process(const QString &ytdlp, const QString &url, const QString &cookies_path,
                           std::chrono::milliseconds limit, const std::atomic_bool *cancel)
{
    // The probe is a tree like a download, so that a time limit or a cancel ends whatever
    // yt-dlp has started too.
    TreeRun tree =
        run_to_end(probe_command(ytdlp, url, cookies_path), PROBE_CAPTURE_LIMIT, limit, cancel);
    ProbeRun run;
    run.started = tree.started;
    run.exit_code = tree.finished ? tree.exit_code : 0;
    run.timed_out = tree.timed_out;
    run.cancelled = tree.cancelled;
    run.crashed = run.started && run.exit_code < 0 && !run.cancelled && !run.timed_out;
    run.start_error = std::move(tree.start_error);
    run.stdout_bytes = std::move(tree.stdout_bytes);
    run.stderr_bytes = std::move(tree.stderr_bytes);
    return run;
}

ProbeOutcome probe_source(const QString &ytdlp_location, const QString &url,
                          const QString &cookies_path, std::chrono::milliseconds limit,
                          const std::atomic_bool *cancel)
{
    const std::optional<QString> program = resolve_tool(ytdlp_location);
    if (!program) {
        ProbeOutcome outcome;
        outcome.failure =
            tool_not_started_failure(QStringLiteral("yt-dlp not found at: ") + ytdlp_location);
        return outcome;
    }
    return probe_outcome(run_probe_process(*program, url, cookies_path, limit, cancel));
}

std::optional<SourceInfo> probe_ytdlp_info(const QString &ytdlp_location, const QString &url,
                                           const QString &cookies_path,
                                           std::chrono::milliseconds limit,
                                           const std::atomic_bool *cancel)
{
    return probe_source(ytdlp_location, url, cookies_path, limit, cancel).info;
}

} // namespace zelvo
