#pragma once

// Starting a child on Linux and macOS as the leader of a process group of its own, with pipes
// of the program's own. Used by the process tree only.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace zelvo::posix {

enum class Streams {
    Merged,   // standard output and standard error into one pipe, in writing order
    Separate, // a pipe each
    Discard,  // both to the null device
};

struct Spawned {
    pid_t pid = -1;     // > 0 once the program runs
    int output_fd = -1; // read end: the merged output, or standard output (non-blocking)
    int error_fd = -1;  // read end of standard error (Separate; non-blocking)
    QString error;      // why it did not start
    // It did not start because its working folder could not be entered (missing, not a folder,
    // no permission), not because of the program.
    bool folder_failed = false;
};

// Starts args[0] (a path, or a name looked for on the search path) with the rest as its
// arguments, in `working_dir` when given, standard input empty, as the leader of a new process
// group and tied to the calling thread (see tie_to_parent). The program gets only the three
// standard streams, every signal at its default action and none blocked, whatever this
// program inherited or set. Returns once the program runs or has failed to start; a child that
// failed has been reaped.
Spawned spawn_leader(const QStringList &args, const QString &working_dir, Streams streams);

struct LeaderExit {
    int code = 0;        // the exit code, or -N for a child ended by signal N
    bool reaped = false; // already reaped elsewhere (never expected): its id must not be used
};

// How the child `pid` ended, without reaping it; std::nullopt while it runs.
std::optional<LeaderExit> leader_exit(pid_t pid);

// Reaps the child `pid`, which has exited.
void reap(pid_t pid);

// One read of at most `max_bytes` from a non-blocking descriptor.
struct Chunk {
    QByteArray bytes;
    bool ended = false; // the write ends are all closed and everything has been read
    int error = 0;      // errno of a failed read
};
Chunk read_chunk(int fd, qint64 max_bytes);

} // namespace zelvo::posix
