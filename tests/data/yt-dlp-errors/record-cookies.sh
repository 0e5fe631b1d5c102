#!/bin/sh
# Records what each yt-dlp prints for cookies files that are no cookies.txt file, as the cases
# cookies-sqlite, cookies-binary and cookies-empty of this folder (see README.md):
#
#   tests/data/yt-dlp-errors/record-cookies.sh GENERATION YT-DLP...
#
# e.g. `record-cookies.sh 2023.03.04 /usr/bin/yt-dlp`,
# `record-cookies.sh 2026.08.19-urllib /usr/bin/python3 yt-dlp-2026.08.19`. Writes
# GENERATION/CASE.txt beside this script: standard output and standard error merged, as the
# program reads them. Serves clip.mp4 on 127.0.0.1 port 80 (so it runs as root) from a folder
# of its own; uses /tmp/dl and /tmp/cookies, the fixed places of the other cases, and removes
# them again.
set -eu

generation=$1
shift
out=$(cd "$(dirname "$0")" && pwd)/$generation
mkdir -p "$out"
[ ! -e /tmp/dl ] && [ ! -e /tmp/cookies ] || { echo "/tmp/dl or /tmp/cookies is in use" >&2; exit 1; }
work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work" /tmp/dl /tmp/cookies
}
trap cleanup EXIT INT TERM

ffmpeg -hide_banner -nostdin -loglevel error -y \
    -f lavfi -i testsrc2=size=640x360:rate=25:duration=6 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=6 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 200k -c:a aac -b:a 64k -shortest \
    -movflags +faststart "$work/clip.mp4"
(cd "$work" && exec python3 -m http.server 80 --bind 127.0.0.1 >/dev/null 2>&1) &
server=$!
tries=0
until python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1/clip.mp4')" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || { echo "the media server did not start" >&2; exit 1; }
    sleep 0.1
done

mkdir -p /tmp/cookies
# A browser's own cookie store: Firefox keeps its cookies in an SQLite database of this form.
python3 - <<'PY'
import sqlite3
db = sqlite3.connect('/tmp/cookies/cookies.sqlite')
db.execute('CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL '
           "DEFAULT '', name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, "
           'lastAccessed INTEGER, creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER, '
           'inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0, '
           'rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0)')
db.execute("INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, "
           "creationTime, isSecure, isHttpOnly) VALUES ('session', 'abc123', '.example.com', '/', "
           "2000000000, 1700000000000000, 1700000000000000, 1, 1)")
db.commit()
db.close()
PY
# Any other binary file: every byte value, four times over.
python3 -c "import sys; sys.stdout.buffer.write(bytes(range(256)) * 4)" >/tmp/cookies/binary.dat
# A file with nothing in it.
: >/tmp/cookies/empty.txt

for case in sqlite:cookies.sqlite binary:binary.dat empty:empty.txt; do
    rm -rf /tmp/dl && mkdir /tmp/dl
    started=$(date +%s)
    set +e
    (cd /tmp/dl && "$@" --ffmpeg-location /usr/bin/ffmpeg -o "/tmp/dl/%(title)s.%(ext)s" \
        --cookies "/tmp/cookies/${case#*:}" -f "bestvideo+bestaudio/best" \
        -- http://127.0.0.1/clip.mp4 >"$out/cookies-${case%%:*}.txt" 2>&1)
    code=$?
    echo "cookies-${case%%:*}: exit $code, $(($(date +%s) - started)) s, left in /tmp/dl: $(ls -A /tmp/dl | tr '\n' ' ')"
    set -e
done
