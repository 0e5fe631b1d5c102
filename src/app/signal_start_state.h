#pragma once

namespace zelvo {

// Puts the signal settings the program inherited from whatever started it into a known state.
// Call on the first line of main, before anything can start a thread: threads take the calling
// thread's mask when they are made.
//
// - SIGCHLD goes back to its default action. A parent can leave it ignored, and the setting
//   survives exec; then the system reaps every child the moment it ends, so no exit code can be
//   read and the id of an ended child is no longer held.
// - SIGCHLD, SIGTERM, SIGINT and SIGHUP are unblocked, so that the request to end reaches the
//   program. Only the mask: a quit signal ignored at start (nohup) stays ignored.
//
// On Windows it does nothing.
void reset_inherited_signal_state();

} // namespace zelvo
