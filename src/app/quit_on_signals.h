#pragma once

class QCoreApplication;

namespace zelvo {

// Makes the signals that ask a program to end quit the application through its event loop, as
// the Exit entry does, so that the usual teardown ends every download tree: SIGTERM (logout,
// kill), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal closed). A signal that was
// ignored when the program started (nohup, a background job of a script) stays ignored.
// Later signals while the program quits change nothing: the teardown ends within about a
// second and must not be cut short, or the download's processes would outlive the program.
//
// The three signals are unblocked here too, so that a launcher that blocked them cannot keep
// them from quitting the program.
//
// Call once, right before app.exec(): Qt drops a quit asked for before its event loop runs, and
// until then no download can have started, so the signals' default action loses nothing.
// On Windows it does nothing (see quit_on_signals_windows.cpp).
void install_quit_on_signals(QCoreApplication &app);

} // namespace zelvo
