#!/bin/sh
# Records what a yt-dlp prints in the cases the program runs into, as the files beside this
# script: NAME.stdout, NAME.stderr and NAME.exit from one run with the two streams apart, and
# NAME.merged from a second run with standard error merged into standard output.
#
#   tests/data/yt-dlp/record.sh YT-DLP OUTPUT-FOLDER [CASE...]
#
# With CASE names, records only those cases.
#
# Needs ffmpeg and python3 (its http.server serves the media on 127.0.0.1:8766).
set -eu

ytdlp=$1
out=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2
wanted="$*"
ffmpeg=$(command -v ffmpeg)
port=8766
url=http://127.0.0.1:$port
template='%(filesize_approx)s|%(filesize)s|%(width)s|%(height)s|%(resolution)s|%(ext)s'

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The media of the end-to-end tests: a progressive MP4 and a DASH presentation.
mkdir -p "$work/media/dash"
ff() { "$ffmpeg" -hide_banner -nostdin -loglevel error -y "$@"; }
ff -f lavfi -i testsrc2=size=640x360:rate=25:duration=6 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=6 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 200k -c:a aac -b:a 64k -shortest \
    -movflags +faststart "$work/media/clip.mp4"
ff -f lavfi -i testsrc2=size=1280x720:rate=25:duration=4 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 \
    -map 0:v -map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
    -g 50 -keyint_min 50 -sc_threshold 0 -s:v:0 1280x720 -b:v:0 300k -s:v:1 640x360 -b:v:1 120k \
    -c:a aac -b:a 64k -f dash -seg_duration 2 -adaptation_sets "id=0,streams=v id=1,streams=a" \
    "$work/media/dash/manifest.mpd"

# Long enough in Matroska that its conversion to MP4 can be stopped halfway.
ff -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=20 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 1000k -c:a aac -b:a 64k -shortest \
    "$work/media/long.mkv"

# A page with two videos, each a DASH presentation: yt-dlp's generic extractor takes it for a
# playlist of two videos that are merged one after the other.
cp -R "$work/media/dash" "$work/media/dash2"
cat >"$work/media/two.html" <<'HTML'
<!DOCTYPE html>
<html><head><title>Two videos</title></head>
<body>
<video controls><source src="dash/manifest.mpd" type="application/dash+xml"></video>
<video controls><source src="dash2/manifest.mpd" type="application/dash+xml"></video>
</body></html>
HTML

(cd "$work/media" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
server=$!
tries=0
until python3 -c "import urllib.request; urllib.request.urlopen('$url/clip.mp4')" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || { echo "the media server did not start" >&2; exit 1; }
    sleep 0.1
done

# record NAME ARGS...: both runs start from an empty working folder, so that each downloads.
# record_again NAME ARGS...: the same, but the tool runs once unrecorded before each recorded
# run, so that the recorded one finds its file already there.
again=
record() {
    name=$1
    shift
    if [ -n "$wanted" ]; then
        case " $wanted " in *" $name "*) ;; *) return 0 ;; esac
    fi
    set +e
    rm -rf "$work/run" && mkdir "$work/run"
    [ -z "$again" ] || (cd "$work/run" && "$ytdlp" "$@" >/dev/null 2>&1)
    (cd "$work/run" && "$ytdlp" "$@" >"$out/$name.stdout" 2>"$out/$name.stderr")
    echo $? >"$out/$name.exit"
    rm -rf "$work/run" && mkdir "$work/run"
    [ -z "$again" ] || (cd "$work/run" && "$ytdlp" "$@" >/dev/null 2>&1)
    (cd "$work/run" && "$ytdlp" "$@" >"$out/$name.merged" 2>&1)
    set -e
}
record_again() {
    again=1
    record "$@"
    again=
}
# record_stopped NAME TEXT ARGS...: one run, its output merged, in a process group of its own,
# which is sent SIGTERM (as the program's Stop does) as soon as TEXT shows in the output. Gives
# NAME.merged and NAME.exit.
record_stopped() {
    name=$1
    text=$2
    shift 2
    if [ -n "$wanted" ]; then
        case " $wanted " in *" $name "*) ;; *) return 0 ;; esac
    fi
    rm -rf "$work/run" && mkdir "$work/run"
    (cd "$work/run" && exec setsid "$ytdlp" "$@" >"$out/$name.merged" 2>&1) &
    group=$!
    tries=0
    until grep -qF "$text" "$out/$name.merged"; do
        tries=$((tries + 1))
        [ "$tries" -lt 1200 ] || break
        sleep 0.05
    done
    /bin/kill -TERM -- "-$group" 2>/dev/null || true
    set +e
    wait "$group"
    echo $? >"$out/$name.exit"
    set -e
}

record probe-dash --skip-download --no-warnings --print "$template" -- "$url/dash/manifest.mpd"
record probe-mp4 --skip-download --no-warnings --print "$template" -- "$url/clip.mp4"
record probe-404 --skip-download --no-warnings --print "$template" -- "$url/missing.mp4"
record download-dash-480p-mp4 --ffmpeg-location "$ffmpeg" -o "DEST/%(title)s.%(ext)s" \
    -f "bestvideo[height<=480]+bestaudio/best[height<=480]" --recode-video mp4 \
    -- "$url/dash/manifest.mpd"
record download-mp4-mkv --ffmpeg-location "$ffmpeg" -o "DEST/%(title)s.%(ext)s" \
    -f "bestvideo+bestaudio/best" --recode-video mkv -- "$url/clip.mp4"
record_again download-again --ffmpeg-location "$ffmpeg" -o "DEST/%(title)s.%(ext)s" \
    -f "bestvideo[height<=480]+bestaudio/best[height<=480]" --recode-video mp4 \
    -- "$url/dash/manifest.mpd"
record_again download-mp4-mkv-again --ffmpeg-location "$ffmpeg" -o "DEST/%(title)s.%(ext)s" \
    -f "bestvideo+bestaudio/best" --recode-video mkv -- "$url/clip.mp4"
record download-404 --ffmpeg-location "$ffmpeg" -o "DEST/%(title)s.%(ext)s" \
    -f "bestvideo+bestaudio/best" -- "$url/missing.mp4"
record download-not-a-url --ffmpeg-location "$ffmpeg" -o "DEST/%(title)s.%(ext)s" \
    -f "bestvideo+bestaudio/best" -- "--batch-file=urls.txt"
record impersonation-check --impersonate Chrome-120 --list-impersonate-targets
record_stopped download-mkv-mp4-stopped "[VideoConvertor] Converting" \
    --ffmpeg-location "$ffmpeg" -o "DEST/%(title)s.%(ext)s" -f "bestvideo+bestaudio/best" \
    --recode-video mp4 -- "$url/long.mkv"
record download-playlist-merged --ffmpeg-location "$ffmpeg" -o "DEST/%(title)s.%(ext)s" \
    -f "bestvideo+bestaudio/best" -- "$url/two.html"

# The FFmpeg path is the machine's; the recordings say FFMPEG.
for file in "$out"/*.stdout "$out"/*.stderr "$out"/*.merged; do
    [ -e "$file" ] || continue
    sed "s|$ffmpeg|FFMPEG|g" "$file" >"$file.tmp" && mv "$file.tmp" "$file"
done
