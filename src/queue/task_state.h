#pragma once

// Any thread: where a task stands, written by the worker under the queue lock and shown by the
// GUI thread.

namespace zelvo {

// Where one queued task stands, as its row in the queue table shows it.
enum class TaskState {
    Waiting,        // queued, its probe answered
    ProbeFailed,    // queued, but the probe learned nothing (the download may still work)
    Downloading,    // the task in hand: yt-dlp runs
    Paused,         // the task in hand, suspended
    PostProcessing, // the task in hand: FFmpeg merges, converts or fixes up the file
    Done,           // its last download ended well
    Failed,         // its last download failed
    Stopped,        // its last download was stopped
};

} // namespace zelvo
