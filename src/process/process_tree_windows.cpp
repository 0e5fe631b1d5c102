// Windows: QProcess starts the leader suspended and it joins a job object before it runs.
#include "process/process_tree.h"

#include "app/windows_start.h"
#include "process/windows_job.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <qt_windows.h>

namespace zelvo {

struct ProcessTree::Job {
    windows_job::Job job;
};

ProcessTree::ProcessTree(Output output, QObject *parent)
    : QObject(parent)
    , output_(output)
    , process_(new QProcess(this))
{
    connect(process_, &QProcess::started, this, &ProcessTree::on_started);
    connect(process_, &QProcess::finished, this, &ProcessTree::on_finished);
    connect(process_, &QProcess::errorOccurred, this, &ProcessTree::on_error);
    if (output_ == Output::Merged)
        connect(process_, &QProcess::readyReadStandardOutput, this, &ProcessTree::output_ready);
}

ProcessTree::~ProcessTree()
{
    if (process_->state() != QProcess::NotRunning) {
        process_->disconnect(this);
        end_now(std::chrono::milliseconds(1000));
    }
    close_pipe();
}

void ProcessTree::start(const QStringList &args, const QString &working_dir)
{
    Q_ASSERT(!args.isEmpty());
    process_->setProgram(args.first());
    process_->setArguments(args.mid(1));
    if (!working_dir.isEmpty())
        process_->setWorkingDirectory(working_dir);
    process_->setStandardInputFile(QProcess::nullDevice());

    switch (output_) {
    case Output::Merged:
        // Merged so that progress and messages arrive in the order they were written.
        process_->setProcessChannelMode(QProcess::MergedChannels);
        break;
    case Output::StandardOutputOnly:
        process_->setStandardErrorFile(QProcess::nullDevice());
        break;
    case Output::Discard:
        process_->setStandardOutputFile(QProcess::nullDevice());
        process_->setStandardErrorFile(QProcess::nullDevice());
        break;
    }

    job_ = std::make_unique<Job>();
    // Started suspended, so that it joins the job before it can start anything; no console.
    process_->setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *a) {
        const WindowsStartFlags flags =
            tool_start_flags({a->flags, a->startupInfo->dwFlags, a->startupInfo->wShowWindow});
        a->flags = flags.creation_flags;
        a->startupInfo->dwFlags = flags.startup_flags;
        a->startupInfo->wShowWindow = flags.show_window;
    });

    process_->start(QIODevice::ReadOnly);

    if (process_->state() == QProcess::NotRunning)
        return;
    const std::optional<std::wstring> failure =
        job_->job.valid() ? job_->job.adopt(static_cast<unsigned long>(process_->processId()))
                          : std::optional<std::wstring>(L"the job object could not be created");
    if (failure) {
        // Out of reach of every control: never let it run.
        process_->kill();
        Q_EMIT failed(QString::fromStdWString(*failure));
    }
}

bool ProcessTree::running() const
{
    return started_ && !exited_ && process_->state() != QProcess::NotRunning;
}

ProcessTreeId ProcessTree::id() const
{
    ProcessTreeId tree;
    tree.group = pid_;
    tree.job = job_ ? &job_->job : nullptr;
    return tree;
}

std::optional<QString> ProcessTree::signal(TreeSignal what)
{
    if (!running())
        return QStringLiteral("the process has already ended");
    return signal_tree(id(), what);
}

void ProcessTree::kill_after(std::chrono::milliseconds grace)
{
    if (!grace_timer_) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this] {
            if (running())
                signal(TreeSignal::Kill);
        });
        timer->start(grace);
        grace_timer_ = timer;
    }
}

void ProcessTree::end_now(std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    if (process_->state() == QProcess::NotRunning)
        return;
    ProcessTreeId tree = id();
    tree.group = process_->processId(); // also before started() has been seen
    if (signal_tree(tree, TreeSignal::Kill))
        process_->kill();
    const qint64 left = std::max<qint64>(limit.count() - clock.elapsed(), 100);
    process_->waitForFinished(int(left));
}

QByteArray ProcessTree::read_output(qint64 max_bytes)
{
    return process_->read(max_bytes);
}

bool ProcessTree::output_ended() const
{
    return exited_ && process_->bytesAvailable() == 0;
}

void ProcessTree::set_reading_paused(bool paused)
{
    if (notifier_)
        notifier_->setEnabled(!paused);
}

void ProcessTree::on_started()
{
    started_ = true;
    pid_ = process_->processId();
    Q_EMIT started();
}

void ProcessTree::on_finished(int code, QProcess::ExitStatus status)
{
    exited_ = true;
    if (grace_timer_) {
        delete grace_timer_;
        grace_timer_ = nullptr;
    }
    Q_UNUSED(status);
    Q_EMIT finished(code);
}

void ProcessTree::on_error(QProcess::ProcessError error)
{
    if (error == QProcess::FailedToStart) {
        close_pipe();
        Q_EMIT failed(process_->errorString());
    } else if (error == QProcess::ReadError) {
        Q_EMIT failed(process_->errorString());
    }
}

void ProcessTree::close_pipe()
{
}

} // namespace zelvo
