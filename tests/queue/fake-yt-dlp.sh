#!/bin/sh
# Fake yt-dlp for the queue tests; the test writes it into a temporary folder with @DIR@ (that
# folder) and @ANSWER@ (the answer to the impersonation question) filled in. The URL, the last
# argument, picks what it does.
echo $$ >> '@DIR@/pids'
for arg in "$@"; do url=$arg; done
case " $* " in *" --list-impersonate-targets "*) @ANSWER@ ;; esac
case " $* " in *" --version "*) echo 2026.08.19; exit 0 ;; esac
case "$url" in
ok-*)
    printf 'cwd %s\n' "$(pwd)"
    printf '[download] Destination: %s.mp4\n' "$url"
    printf '[download]   0.5%% of 1.00MiB\r[download]  42.5%% of 1.00MiB\r[download] 100%% of 1.00MiB\r\n'
    printf 'done %s' "$url"
    exit 0 ;;
exit*)
    echo "ERROR: failing on purpose"
    exit "${url#exit}" ;;
forbidden)
    echo "ERROR: [generic] forbidden: Unable to download webpage: HTTP Error 403: Forbidden"
    exit 1 ;;
signal)
    kill -KILL $$ ;;
badbytes)
    printf 'caf\303\251 \377 end\n'
    exit 0 ;;
hang)
    echo "hanging $$"
    exec sleep 1000 ;;
tree)
    # Starts a grandchild of its own, as yt-dlp starts FFmpeg, and waits for it.
    sleep 1000 &
    child=$!
    echo $child >> '@DIR@/pids'
    echo "hanging $$ grandchild $child"
    # The shell's wait also returns when the grandchild is stopped and continued.
    while kill -0 $child 2>/dev/null; do wait $child; done
    exit 0 ;;
stubborn)
    # Goes when asked, but leaves a grandchild that ignores the request.
    (trap '' TERM; while :; do sleep 0.05; done) &
    echo $! >> '@DIR@/pids'
    echo "hanging $$ grandchild $!"
    wait
    exit 0 ;;
orphan)
    # Leaves a grandchild behind, its output elsewhere, and exits at once.
    sleep 1000 >/dev/null 2>&1 &
    echo $! >> '@DIR@/pids'
    echo "hanging $$ grandchild $!"
    exit 0 ;;
holdpipe)
    # Leaves a grandchild behind that keeps the output pipe open, and exits at once.
    sleep 1000 &
    echo $! >> '@DIR@/pids'
    echo "hanging $$ grandchild $!"
    exit 0 ;;
clean)
    # Names every process an earlier run of the fake started that still runs.
    for pid in $(cat '@DIR@/pids'); do
        [ "$pid" = $$ ] && continue
        state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1)
        if [ -n "$state" ] && [ "$state" != Z ]; then echo "leftover $pid $state"; fi
    done
    echo clean
    exit 0 ;;
launcher)
    # Two processes, as a standalone yt-dlp build is: a launcher waiting for the real tool.
    "$0" inner-hang
    exit $? ;;
inner-hang)
    echo "hanging $$"
    exec sleep 1000 ;;
ignoreterm)
    trap '' TERM
    echo "hanging $$"
    while :; do sleep 0.05; done ;;
stall)
    # A progress redraw that is never finished by the next one.
    printf '[download]  12.5%% of 1.00MiB\r[download]  42.5%% of 1.00MiB'
    echo "$$" > '@DIR@/stalled'
    exec sleep 1000 ;;
noend)
    # Output without any line end, far beyond the longest line kept.
    head -c 300000 /dev/zero | tr '\0' 'x'
    exit 0 ;;
postprocess)
    # A download, then a merge that lasts until the file "release" appears.
    printf '[download] Destination: v.f1.mp4\n[download] 100%% of 1.00MiB\n'
    printf '[Merger] Merging formats into "v.mp4"\n'
    echo "waiting $$"
    while [ ! -e '@DIR@/release' ]; do sleep 0.02; done
    echo 'Deleting original file v.f1.mp4 (pass -k to keep)'
    exit 0 ;;
print-fail|print-hang)
    # Runs the test's "act.sh" (files a real yt-dlp and FFmpeg would have written by now),
    # prints the test's "lines.txt", then fails with 1 or waits until it is stopped.
    [ -f '@DIR@/act.sh' ] && . '@DIR@/act.sh'
    cat '@DIR@/lines.txt'
    [ "$url" = print-fail ] && exit 1
    echo "waiting $$"
    exec sleep 1000 ;;
waitfile)
    echo "waiting $$"
    while [ ! -e '@DIR@/release' ]; do sleep 0.02; done
    exit 0 ;;
flood)
    seq 1 100000
    exit 0 ;;
esac
echo "unknown mode $url"
exit 3
