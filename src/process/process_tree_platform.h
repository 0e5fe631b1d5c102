#pragma once

// Internal to the process layer: what each platform's part of a process tree does. The tree
// itself (process_tree.cpp) forwards to it; process_tree_posix.cpp and process_tree_windows.cpp
// each define one, with ProcessTree::make_platform.

#include "process/process_tree.h"

namespace zelvo {

class ProcessTree::Platform {
public:
    using Output = ProcessTree::Output;
    using Stream = ProcessTree::Stream;
    using StartFailure = ProcessTree::StartFailure;

    virtual ~Platform() = default;

    // Called by the tree's destructor, while it is still whole: ends what still runs without
    // emitting finished().
    virtual void end_quietly() = 0;
    virtual void start(const QStringList &args, const QString &working_dir) = 0;
    virtual bool running() const = 0;
    virtual ProcessTreeId id() const = 0;
    virtual void kill_after(std::chrono::milliseconds grace) = 0;
    virtual void end_now(std::chrono::milliseconds limit) = 0;
    virtual QByteArray read_output(qint64 max_bytes) = 0;
    virtual bool output_ended() const = 0;
    virtual void set_reading_paused(bool paused) = 0;
    virtual QByteArray captured(Stream stream) const = 0;

    // Separate output: how many bytes of each stream are kept.
    qint64 capture_limit = DEFAULT_CAPTURE_LIMIT;
    // Set before failed() is emitted for a start that did not happen.
    StartFailure start_failure = StartFailure::Program;
};

} // namespace zelvo
