// Linked into the threaded tests of ThreadSanitizer builds only.
//
// Qt starts child processes with clone(CLONE_VM | CLONE_VFORK). The ThreadSanitizer of this
// toolchain treats every clone() as a fork and runs its child-side bookkeeping inside the
// memory the child shares with the parent: from then on the spawning thread's accesses and
// synchronisation are ignored, the whole process believes it has forked and refuses to start
// further threads, and everything the thread wrote before looks unsynchronised. A child that
// shares memory only sets itself up and execs, so such calls go straight to the C library, as
// newer sanitizer runtimes do; every other clone() still goes through the sanitizer.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...) {
    // The optional arguments are read as the C library reads them; it looks at them only when
    // the flags ask for them.
    va_list rest;
    va_start(rest, arg);
    pid_t *parent_tid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *child_tid = va_arg(rest, pid_t *);
    va_end(rest);

    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const Clone libc_clone =
        reinterpret_cast<Clone>(dlsym(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD), "clone"));
    static const Clone sanitizer_clone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    const Clone target = (flags & CLONE_VM) ? libc_clone : sanitizer_clone;
    return target(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
