// Windows: QProcess starts the leader suspended, and it joins a job object before it runs, so
// that everything it starts is in the job too. Ending the job ends them all, whichever went
// first.
#include "process/process_tree.h"
#include "process/process_tree_platform.h"

#include "process/windows_job.h"
#include "process/windows_start.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>

#include <qt_windows.h>

namespace zelvo {

// This platform's part of a process tree.
class WindowsTree final : public ProcessTree::Platform {
public:
    WindowsTree(ProcessTree *tree, Output output)
        : tree_(tree)
        , output_(output)
    {
        QObject::connect(&process_, &QProcess::started, tree_, [this] {
            started_ = true;
            Q_EMIT tree_->started();
        });
        QObject::connect(&process_, &QProcess::finished, tree_,
                         [this](int code, QProcess::ExitStatus) { leader_finished(code); });
        QObject::connect(&process_, &QProcess::errorOccurred, tree_,
                         [this](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart || error == QProcess::ReadError)
                                 Q_EMIT tree_->failed(process_.errorString());
                         });
        if (output_ == Output::Merged) {
            QObject::connect(&process_, &QProcess::readyReadStandardOutput, tree_,
                             &ProcessTree::output_ready);
        } else if (output_ == Output::Separate) {
            QObject::connect(&process_, &QProcess::readyReadStandardOutput, tree_,
                             [this] { capture(QProcess::StandardOutput, out_kept_); });
            QObject::connect(&process_, &QProcess::readyReadStandardError, tree_,
                             [this] { capture(QProcess::StandardError, err_kept_); });
        }
        grace_timer_.setSingleShot(true);
        QObject::connect(&grace_timer_, &QTimer::timeout, tree_, [this] {
            if (running())
                signal_tree(id(), TreeSignal::Kill);
        });
    }

    // The tree is going away.
    void end_quietly() override
    {
        process_.disconnect(tree_);
        if (process_.state() != QProcess::NotRunning)
            end_now(std::chrono::milliseconds(1000));
    }

    void start(const QStringList &args, const QString &working_dir) override
    {
        if (args.isEmpty()) {
            Q_EMIT tree_->failed(QStringLiteral("no program to start"));
            return;
        }
        process_.setProgram(args.first());
        process_.setArguments(args.mid(1));
        if (!working_dir.isEmpty()) {
            // QProcess would report a folder it cannot enter as a program that failed to start.
            if (!QFileInfo(working_dir).isDir()) {
                start_failure = StartFailure::WorkingFolder;
                Q_EMIT tree_->failed(working_dir + QStringLiteral(": the folder cannot be opened"));
                return;
            }
            process_.setWorkingDirectory(working_dir);
        }
        process_.setStandardInputFile(QProcess::nullDevice());
        switch (output_) {
        case Output::Merged:
            // Merged so that progress and messages arrive in the order they were written.
            process_.setProcessChannelMode(QProcess::MergedChannels);
            break;
        case Output::Separate:
            process_.setProcessChannelMode(QProcess::SeparateChannels);
            break;
        case Output::Discard:
            process_.setStandardOutputFile(QProcess::nullDevice());
            process_.setStandardErrorFile(QProcess::nullDevice());
            break;
        }

        // Started suspended, so that it joins the job before it can start anything; no console.
        process_.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *a) {
            const WindowsStartFlags flags =
                tool_start_flags({a->flags, a->startupInfo->dwFlags, a->startupInfo->wShowWindow});
            a->flags = flags.creation_flags;
            a->startupInfo->dwFlags = flags.startup_flags;
            a->startupInfo->wShowWindow = flags.show_window;
        });
        process_.start(QIODevice::ReadOnly);
        if (process_.state() == QProcess::NotRunning)
            return;
        const std::optional<std::wstring> failure =
            job_.valid() ? job_.adopt(static_cast<unsigned long>(process_.processId()))
                         : std::optional<std::wstring>(L"the job object could not be created");
        if (failure) {
            // Out of reach of every control: never let it run.
            process_.kill();
            Q_EMIT tree_->failed(QString::fromStdWString(*failure));
        }
    }

    bool running() const override
    {
        return started_ && !ended_ && process_.state() != QProcess::NotRunning;
    }

    ProcessTreeId id() const override
    {
        ProcessTreeId tree;
        tree.job = &job_;
        return tree;
    }

    void kill_after(std::chrono::milliseconds grace) override
    {
        if (running() && !grace_timer_.isActive())
            grace_timer_.start(grace);
    }

    void end_now(std::chrono::milliseconds limit) override
    {
        QElapsedTimer clock;
        clock.start();
        if (process_.state() == QProcess::NotRunning)
            return;
        // Console programs have no close request to honour: the job is ended at once.
        if (signal_tree(id(), TreeSignal::Kill))
            process_.kill();
        const qint64 left = std::max<qint64>(limit.count() - clock.elapsed(), 100);
        process_.waitForFinished(int(left));
    }

    QByteArray read_output(qint64 max_bytes) override { return process_.read(max_bytes); }

    bool output_ended() const override { return ended_ && process_.bytesAvailable() == 0; }

    void set_reading_paused(bool) override {}

    QByteArray captured(Stream stream) const override
    {
        return stream == Stream::StandardOutput ? out_kept_ : err_kept_;
    }

private:
    // The leader has exited: whatever it left in the job goes with it.
    void leader_finished(int code)
    {
        ended_ = true;
        grace_timer_.stop();
        job_.terminate(1);
        if (output_ == Output::Separate) {
            capture(QProcess::StandardOutput, out_kept_);
            capture(QProcess::StandardError, err_kept_);
        }
        Q_EMIT tree_->finished(code);
    }

    void capture(QProcess::ProcessChannel channel, QByteArray &kept)
    {
        process_.setReadChannel(channel);
        const QByteArray bytes = process_.readAll();
        const qint64 room = std::max<qint64>(capture_limit - kept.size(), 0);
        kept.append(bytes.left(room));
    }

    ProcessTree *const tree_;
    const Output output_;
    mutable windows_job::Job job_; // handed out by id(), for the control's signals
    QProcess process_;
    QTimer grace_timer_;
    bool started_ = false;
    bool ended_ = false;
    QByteArray out_kept_;
    QByteArray err_kept_;
};

std::unique_ptr<ProcessTree::Platform> ProcessTree::make_platform(ProcessTree *tree, Output output)
{
    return std::make_unique<WindowsTree>(tree, output);
}

} // namespace zelvo
