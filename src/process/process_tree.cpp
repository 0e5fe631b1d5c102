/*
 * Forwards each ProcessTree call to the platform part made in the constructor, adding only rules
 * shared by both platforms. The platform gets this tree as the target for its connections and
 * signals. signal() refuses once the tree has ended, and stop() combines terminate, resume and a
 * kill timer.
 */
#include "process/process_tree.h"

#include "process/process_tree_platform.h"

namespace zelvo {

ProcessTree::ProcessTree(Output output, QObject *parent)
    : QObject(parent)
    , platform_(make_platform(this, output))
{
}

ProcessTree::~ProcessTree()
{
    // Runs while the tree is still whole, so the platform can still use it, and finished() is not
    // emitted.
    platform_->end_quietly();
}

void ProcessTree::set_capture_limit(qint64 bytes)
{
    platform_->capture_limit = bytes;
}

void ProcessTree::start(const QStringList &args, const QString &working_dir)
{
    platform_->start(args, working_dir);
}

bool ProcessTree::running() const
{
    return platform_->running();
}

ProcessTreeId ProcessTree::id() const
{
    return platform_->id();
}

std::optional<QString> ProcessTree::signal(TreeSignal what)
{
    if (!running())
        return QStringLiteral("the process has already ended");
    return signal_tree(id(), what);
}

std::optional<QString> ProcessTree::stop(std::chrono::milliseconds grace)
{
    const std::optional<QString> failure = signal(TreeSignal::Terminate);
    if (failure)
        return failure;
    // A suspended process acts on the request only once it runs again.
    signal(TreeSignal::Resume);
    // Reached only when the request went through: a leader still present after grace gets the
    // whole tree killed.
    kill_after(grace);
    return std::nullopt;
}

void ProcessTree::kill_after(std::chrono::milliseconds grace)
{
    platform_->kill_after(grace);
}

void ProcessTree::end_now(std::chrono::milliseconds limit)
{
    platform_->end_now(limit);
}

QByteArray ProcessTree::read_output(qint64 max_bytes)
{
    return platform_->read_output(max_bytes);
}

bool ProcessTree::output_ended() const
{
    return platform_->output_ended();
}

void ProcessTree::set_reading_paused(bool paused)
{
    platform_->set_reading_paused(paused);
}

QByteArray ProcessTree::captured(Stream stream) const
{
    return platform_->captured(stream);
}

ProcessTree::StartFailure ProcessTree::start_failure() const
{
    return platform_->start_failure;
}

} // namespace zelvo
