// The scenarios against the queue core alone, with the system's process control.

#include "e2e/e2e_scenarios.h"

#include "queue/download_queue.h"
#include "queue/probe.h"
#include "queue/process_control.h"
#include "queue/summaries.h"
#include "queue/updates.h"

#include <QTest>

namespace zelvo::e2e {

namespace {

// Adapts DownloadQueue to the scenario Driver interface: tasks are built the way the app builds
// them, and every update batch the queue's channel delivers is recorded so scenarios can read the
// logs and progress bars afterwards.
class CoreDriver : public Driver {
public:
    explicit CoreDriver(const RealTools &tools)
        : ytdlp_(tools.ytdlp)
        , queue_(ToolPaths{tools.ytdlp, tools.ffmpeg}, system_process_control())
    {
        // The queue is the context object, so the connection goes away with the queue; apply is
        // the only writer of the recorded logs and bars.
        QObject::connect(queue_.channel(), &UpdateChannel::delivered, &queue_,
                         [this](const QList<Update> &batch) { apply(batch); });
    }

    void add(const TaskSpec &spec) override
    {
        DownloadTask task;
        task.url = spec.url;
        task.dest = spec.dest;
        task.format = spec.format;
        task.res = spec.res;
        // Probes with the real yt-dlp before appending, with an empty second argument; both column
        // summaries come from this probe result and the requested format and resolution.
        task.src_info = probe_ytdlp_info(ytdlp_, spec.url, QString());
        task.src_summary = build_source_summary(task.src_info);
        task.target_summary = build_target_summary(spec.format, spec.res);
        queue_.append(task);
    }
    QString source_column(int row) const override { return queue_.tasks().at(row).src_summary; }
    QString target_column(int row) const override { return queue_.tasks().at(row).target_summary; }

    // Recording is reset only when the queue really starts, so a refused start leaves the previous
    // run's logs readable; bars_ restarts with one 0.0 entry, as a ProgressReset would add.
    bool start() override
    {
        if (queue_.start() != DownloadQueue::StartResult::Started)
            return false;
        status_.clear();
        debug_.clear();
        bars_ = {0.0};
        return true;
    }
    void pause() override { queue_.pause_current(); }
    void resume() override { queue_.resume_current(); }
    void stop() override { queue_.stop_queue(); }
    bool running() const override { return queue_.running(); }
    QString status_log() const override { return status_; }
    QString debug_log() const override { return debug_; }
    QString queue_status() const override { return queue_.status().text(); }
    QList<double> bar_values() const override { return bars_; }

private:
    // Entries are appended, never replaced: each ProgressReset or Bar adds one value, so bars_ is
    // the whole bar history of the run. QueueStatus updates are ignored because queue_status()
    // reads the queue directly.
    void apply(const QList<Update> &batch)
    {
        for (const Update &update : batch) {
            switch (update.kind) {
            case Update::Kind::ProgressReset:
                bars_ << 0.0;
                break;
            case Update::Kind::Bar:
                bars_ << update.value;
                break;
            case Update::Kind::StatusText:
                status_ += update.text;
                break;
            case Update::Kind::DebugText:
                debug_ += update.text;
                break;
            case Update::Kind::QueueStatus:
                break;
            }
        }
    }

    QString ytdlp_;
    DownloadQueue queue_;
    QString status_;
    QString debug_;
    QList<double> bars_;
};

} // namespace

std::unique_ptr<Driver> make_driver(const RealTools &tools)
{
    return std::make_unique<CoreDriver>(tools);
}

} // namespace zelvo::e2e

QTEST_GUILESS_MAIN(zelvo::e2e::ScenarioTest)
