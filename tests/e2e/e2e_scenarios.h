#pragma once

// Whole queue runs with the real tools. A Driver is what the scenarios need from the program: the
// window drives them today, and the queue core alone can stand in for it when a fault has to be
// narrowed down.

#include "e2e/e2e_fixture.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace zelvo::e2e {

struct TaskSpec {
    QString url;
    QString dest;
    QString format;
    QString res;
};

class Driver {
public:
    virtual ~Driver() = default;
    // Probes and appends, as Add to Queue does; returns once the task is in the queue.
    virtual void add(const TaskSpec &task) = 0;
    // Adds every task, in order, without waiting for one probe before starting the next, as a
    // user who presses Add several times does; returns once all are in the queue.
    virtual void add_all(const QList<TaskSpec> &tasks) = 0;
    virtual QString source_column(int row) const = 0;
    virtual QString target_column(int row) const = 0;
    virtual QString destination_column(int row) const = 0;
    // What Start Queue leads to; false when the run did not start.
    virtual bool start() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    virtual QString status_log() const = 0;
    virtual QString debug_log() const = 0;
    virtual QString queue_status() const = 0;
    // Every value the current download bar took since the run started, in order.
    virtual QList<double> bar_values() const = 0;
    // The bar moves without a percentage while FFmpeg works after the download.
    virtual bool bar_busy() const = 0;
    // What a row tells of its task beside the URL: the URL, where the task stands and why.
    virtual QString row_tooltip(int row) const = 0;
};

// Made by the test program that runs the scenarios.
std::unique_ptr<Driver> make_driver(const RealTools &tools);

class ScenarioTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void formats_are_merged_and_recoded();
    void every_resolution_choice_downloads();
    void failures_and_odd_names_do_not_stop_the_run();
    void pause_resume_and_stop_act_on_the_real_download();
    void controls_reach_the_recode_data();
    void controls_reach_the_recode();
    void relative_destination_lands_in_the_current_folder();
    void recode_shows_its_step();
    void full_destination_says_so();

private:
    QString work(const QString &name) const;
    void run_to_the_end();
    // Waits until yt-dlp re-encodes with FFmpeg; notes the download's processes in tree_.
    bool recode_running(qint64 *ytdlp, QList<qint64> *encoders,
                        const QString &recode_line =
                            QStringLiteral("[VideoConvertor] Converting video from mp4 to mkv"));

    QList<qint64> tree_; // every process of the download seen, killed if a test leaves one

    RealTools tools_;
    QTemporaryDir media_dir_;
    std::optional<Media> media_;
    std::unique_ptr<HttpServer> server_;
    std::unique_ptr<QTemporaryDir> work_;
    std::unique_ptr<Driver> driver_;
};

} // namespace zelvo::e2e
