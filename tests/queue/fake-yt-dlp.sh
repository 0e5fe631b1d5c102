#!/bin/sh
# Fake yt-dlp for the queue tests; the test writes it into a temporary folder with @DIR@ (that
# folder) and @ANSWER@ (the answer to the impersonation question) filled in. The URL, the last
# argument, picks what it does.
echo $$ >> '@DIR@/pids'
for arg in "$@"; do url=$arg; done
case " $* " in *" --list-impersonate-targets "*) @ANSWER@ ;; esac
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
signal)
    kill -KILL $$ ;;
badbytes)
    printf 'caf\303\251 \377 end\n'
    exit 0 ;;
hang)
    echo "hanging $$"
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
