#!/usr/bin/env bash
# with_window_manager.sh WIDTHxHEIGHT PROGRAM [ARGS...]
# Runs PROGRAM on an X server of its own (Xvfb, one screen of the given size, on a display
# number nobody uses) under a real window manager (openbox), with QT_QPA_PLATFORM=xcb, and ends
# both afterwards. Exits 77, which ctest counts as skipped, when a tool is missing.
set -euo pipefail
size=$1
shift
for tool in Xvfb openbox xprop xwininfo; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (Debian packages xvfb, openbox, x11-utils)"
        exit 77
    fi
done

work=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to fd 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# openbox with its stock configuration, nothing of this user's; it has taken the screen once
# it names itself on the root window and publishes the work area.
mkdir -p "$work/config" "$work/cache"
XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" openbox --sm-disable \
    >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
        xprop -root _NET_WORKAREA 2>/dev/null | grep -q '='; then
        break
    fi
    kill -0 "$wm_pid" 2>/dev/null || { cat "$work/openbox.log" >&2; echo "openbox did not start" >&2; exit 1; }
    sleep 0.1
done
xprop -root _NET_WORKAREA | grep -q '=' || { echo "openbox did not take the screen" >&2; exit 1; }
echo "with_window_manager: display $DISPLAY, ${size}, openbox $(openbox --version | head -n1)"

# Qt's X11 platform reads the keyboard's names through libxkbcommon-x11, which copies each with
# strndup from a buffer without a terminating zero; AddressSanitizer's strict string checks take
# that for an overflow. The last setting of a flag counts.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
status=0
QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
