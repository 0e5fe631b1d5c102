#ifdef _WIN32

#include "app/quit_on_signals.h"

namespace zelvo {

// Nothing to install. Windows sends a program no SIGTERM or SIGHUP: another program ends it by
// closing its window, which quits through the event loop like the user's close, or by
// TerminateProcess, which nothing can catch. At the end of the session Qt itself answers
// WM_ENDSESSION with aboutToQuit and a quit, but Windows ends the process as soon as that
// message is answered, so no teardown can be counted on there. What ends every download then is
// the job each one runs in: it kills all its members when its last handle closes, and the
// program's handles close however the process ends.
void install_quit_on_signals(QCoreApplication &) {}

} // namespace zelvo

#endif
