/*
 * Resets SIGCHLD to its default action, then lifts any inherited block on SIGCHLD and the three
 * quit signals for the calling thread only, leaving every other disposition as inherited.
 */
#ifndef _WIN32

#include "app/signal_start_state.h"

#include <csignal>
#include <initializer_list>
#include <pthread.h>

namespace zelvo {

void reset_inherited_signal_state()
{
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(SIGCHLD, &default_action, nullptr);

    sigset_t inherited_blocks;
    sigemptyset(&inherited_blocks);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&inherited_blocks, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &inherited_blocks, nullptr);
}

} // namespace zelvo

#endif
