#!/usr/bin/env bash
# Builds the Debian package and checks it the way a person gets it: the desktop entry and the
# AppStream data it ships pass their validators, lintian finds no error, apt-get installs it,
# the menu's command starts the installed program (offscreen, without network), which finds its
# version file and icon through the launcher link and yt-dlp and FFmpeg on the search path, and
# a purge leaves none of its files behind. Installs and removes a system package, so it needs
# root or sudo; test.sh runs it after the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
pkg=zelvo-video-downloader
app_id=app.zelvo.VideoDownloader
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

if dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qx installed; then
    echo "check-package: $pkg is installed on this machine; remove it first (the check purges it)" >&2
    exit 1
fi

work=$(mktemp -d)
installed=0
cleanup() {
    [ "$installed" = 1 ] && "${sudo[@]}" apt-get purge -y -qq "$pkg" >/dev/null
    "${sudo[@]}" rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "check-package: $*" >&2
    exit 1
}

scripts/render-icons.sh --check
deb=$(scripts/package.sh build/package)
echo "check-package: $deb"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"

# The validators read the files as the package ships them.
dpkg-deb -x "$deb" "$work/root"
desktop_file=$work/root/usr/share/applications/$app_id.desktop
echo "desktop-file-validate:"
out=$(desktop-file-validate "$desktop_file" 2>&1) || fail "desktop-file-validate failed: $out"
[ -n "$out" ] && echo "$out"
echo "$out" | grep -Eq ': (error|warning):' && fail "desktop-file-validate warned"
echo "appstreamcli validate --no-net:"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$app_id.metainfo.xml"
echo "lintian:"
lintian --fail-on error "$deb"

# Installed with its dependencies, as a person would.
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "$deb" >/dev/null
installed=1
mapfile -t shipped < <(dpkg -L "$pkg")
[ "$(readlink /usr/bin/$pkg)" = "../lib/$pkg/zelvo_video_downloader" ] ||
    fail "/usr/bin/$pkg is not the relative link into /usr/lib/$pkg"

# The check's own window driver (see tests/gui/launch_probe) and a stand-in yt-dlp on the search
# path that notes its calls and answers like the real one. FFmpeg is the installed one.
cmake -S tests/gui/launch_probe -B build/launch_probe -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/launch_probe >/dev/null
mkdir -p "$work/bin" "$work/home"
cat >"$work/bin/yt-dlp" <<'FAKE'
#!/bin/sh
echo "$0 $*" >>"$HOME/yt-dlp-calls"
case " $* " in
*" --list-impersonate-targets "*) exit 0 ;;
*" --skip-download "*) echo '1048576|1048576|1280|720|1280x720|mp4'; exit 0 ;;
esac
printf '[download] Destination: clip.mp4\n[download] 100%% of 1.00MiB\n'
FAKE
chmod +x "$work/bin/yt-dlp"

# The menu's command, started as the desktop entry says, in an empty environment and a network
# namespace of its own, so that the usage report and the version check stay on this machine.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/$app_id.desktop)
[ "$exec_line" = "$pkg" ] || fail "unexpected Exec line '$exec_line'"
status=0
"${sudo[@]}" unshare --net env -i HOME="$work/home" PATH="$work/bin:/usr/bin:/bin" \
    QT_QPA_PLATFORM=offscreen LD_PRELOAD="$PWD/build/launch_probe/libzelvo_launch_probe.so" \
    timeout 60 "$exec_line" >"$work/stdout" 2>"$work/stderr" || status=$?
grep '^launch-probe:' "$work/stderr" || true
[ "$status" = 0 ] || { cat "$work/stderr" >&2; fail "the installed program ended with $status"; }
[ ! -s "$work/stdout" ] || { cat "$work/stdout" >&2; fail "the program printed the lines above"; }
grep -qx 'launch-probe: window icon 256x256' "$work/stderr" || fail "no window icon from icon.png"
grep -qx "launch-probe: menu shows Current Version $(cat build/package/bin/current_version.txt)" \
    "$work/stderr" || fail "the menu does not show the version from current_version.txt"
grep -qx 'launch-probe: queued with source .*mp4.*' "$work/stderr" ||
    fail "the queue row has no source from the fake yt-dlp"
calls=$("${sudo[@]}" cat "$work/home/yt-dlp-calls")
echo "$calls" | sed 's/^/yt-dlp call: /'
echo "$calls" | grep -qv "^$work/bin/yt-dlp " && fail "yt-dlp was not taken from the search path"
echo "$calls" | grep -q -- "--ffmpeg-location /usr/bin/ffmpeg " || fail "FFmpeg not found on the search path"

# Removed with its configuration, nothing of it may remain.
"${sudo[@]}" apt-get purge -y -qq "$pkg" >/dev/null
installed=0
dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qx installed && fail "$pkg still installed"
for path in "${shipped[@]}"; do
    if [ -L "$path" ] || [ -f "$path" ]; then fail "$path is left behind"; fi
done
for dir in /usr/lib/$pkg /usr/share/doc/$pkg; do
    [ ! -e "$dir" ] || fail "$dir is left behind"
done
echo "check-package: passed"
