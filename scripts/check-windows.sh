#!/usr/bin/env bash
# The Windows check. No Qt for Windows can be built on this machine, so:
# 1. every source file of src/ but the Linux and macOS parts (*_posix.cpp, *_linux.cpp,
#    *_macos.cpp) is compiled for Windows in syntax-only mode with the MinGW-w64 cross compiler
#    against Debian's Qt 6 headers, warnings as errors, so that a mistake in a Windows file or
#    branch fails here (nothing of Qt is linked). The files are found anew on each run: a new
#    source file is checked without changing this script;
# 2. the job unit, which needs no Qt, is linked with its test program and run under Wine against
#    real processes.
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=${ZELVO_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
moc=${ZELVO_MOC:-/usr/lib/qt6/libexec/moc}
qt_include=${ZELVO_QT_INCLUDE:-/usr/include/x86_64-linux-gnu/qt6}
for tool in "$cxx" "$moc"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "check-windows: $tool not found (Debian packages g++-mingw-w64-x86-64-posix, qt6-base-dev-tools)" >&2
        exit 1
    fi
done
wine=
for candidate in "$(command -v wine64 || true)" /usr/lib/wine/wine64 "$(command -v wine || true)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
        wine=$candidate
        break
    fi
done
if [ -z "$wine" ]; then
    echo "check-windows: Wine not found (Debian package wine64)" >&2
    exit 1
fi
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

# The site address the build uses by default (CMakeLists.txt, ZELVO_SITE_BASE_URL).
site_url=$(sed -n 's/^set(ZELVO_SITE_BASE_URL "\([^"]*\)".*/\1/p' CMakeLists.txt)
[ -n "$site_url" ] || { echo "check-windows: no ZELVO_SITE_BASE_URL in CMakeLists.txt" >&2; exit 1; }
# The release folder of yt-dlp the build uses by default (CMakeLists.txt, ZELVO_YTDLP_RELEASES_URL).
releases_url=$(sed -n 's/^set(ZELVO_YTDLP_RELEASES_URL "\([^"]*\)".*/\1/p' CMakeLists.txt)
[ -n "$releases_url" ] || { echo "check-windows: no ZELVO_YTDLP_RELEASES_URL in CMakeLists.txt" >&2; exit 1; }
# The application id the executable is built with (CMakeLists.txt, ZELVO_APP_ID).
app_id=$(sed -n 's/^set(ZELVO_APP_ID "\([^"]*\)").*/\1/p' CMakeLists.txt)
[ -n "$app_id" ] || { echo "check-windows: no ZELVO_APP_ID in CMakeLists.txt" >&2; exit 1; }

# The project's definitions, then those a Windows Qt build hands to every program that uses it
# (its CMake package: UNICODE, WIN32 and the MinGW ones; one *_LIB per module).
defines=(
    -DQT_NO_KEYWORDS -DQT_NO_CAST_FROM_ASCII -DQT_NO_URL_CAST_FROM_STRING
    "-DZELVO_SITE_BASE_URL=\"$site_url\"" "-DZELVO_APP_ID=\"$app_id\""
    "-DZELVO_YTDLP_RELEASES_URL=\"$releases_url\""
    -DUNICODE -D_UNICODE -DWIN32 -DWIN64 -D_WIN64 -D_ENABLE_EXTENDED_ALIGNED_STORAGE
    -DMINGW_HAS_SECURE_API=1
    -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB -DQT_NETWORK_LIB
)
# Qt's headers as system headers, as CMake passes them: their own -Wattributes warnings (dllimport
# redeclarations of the Linux build's configuration) are not the program's and stay silent.
qt_dirs=(-isystem "$qt_include")
for module in QtCore QtGui QtWidgets QtNetwork; do
    qt_dirs+=(-isystem "$qt_include/$module")
done

work=$(mktemp -d)
export WINEPREFIX="$work/wine" WINEDEBUG=-all
# However the run ends, whatever is left in the throwaway Wine folder ends with Wine's server.
trap '[ -d "$WINEPREFIX" ] && "$wineserver" -k 2>/dev/null; rm -rf "$work"' EXIT
# librnp's headers (the OpenPGP check) as system headers, without the rest of the Linux system's
# include folder.
rnp_include=${ZELVO_RNP_INCLUDE:-/usr/include/rnp}
[ -f "$rnp_include/rnp.h" ] || { echo "check-windows: no $rnp_include/rnp.h (Debian package librnp-dev)" >&2; exit 1; }
mkdir "$work/include"
ln -s "$rnp_include" "$work/include/rnp"
qt_dirs+=(-isystem "$work/include")
# Wine sets its folder up (some 10 s, little processor time) while the compiler works.
mkdir "$WINEPREFIX"
"$wine" wineboot -i >"$work/wine.log" 2>&1 &
wineboot=$!

# moc sees the cross compiler's predefined macros, as CMake's AUTOMOC gives it the target's.
"$cxx" -std=c++20 -dM -E -x c++ /dev/null >"$work/moc_predefs.h"

started=$SECONDS
# A platform's own part of a unit is a file of its own, named after the platform; those of Linux
# and macOS (*_posix.cpp, *_linux.cpp, *_macos.cpp) are not built for Windows. Every other
# file is.
mapfile -t sources < <(find src -name '*.cpp' ! -name '*_posix.cpp' ! -name '*_linux.cpp' \
    ! -name '*_macos.cpp' | LC_ALL=C sort)
[ "${#sources[@]}" -gt 0 ] || { echo "check-windows: no sources under src/" >&2; exit 1; }
skipped=$(find src \( -name '*_posix.cpp' -o -name '*_linux.cpp' -o -name '*_macos.cpp' \) | wc -l)

# Generated files a source includes by name: "name.moc" comes from name.cpp, "moc_name.cpp"
# from name.h beside it.
for source in "${sources[@]}"; do
    dir=$(dirname "$source")
    while read -r generated; do
        case "$generated" in
        moc_*.cpp) input="$dir/${generated#moc_}" input="${input%.cpp}.h" ;;
        *.moc) input="$dir/${generated%.moc}.cpp" ;;
        esac
        if [ ! -f "$input" ]; then
            echo "check-windows: $source includes $generated, but $input does not exist" >&2
            exit 1
        fi
        "$moc" --include "$work/moc_predefs.h" "${defines[@]}" -Isrc "${qt_dirs[@]/-isystem/-I}" \
            "$input" -o "$work/$generated"
    done < <(sed -n 's/^#include "\(moc_[^"]*\.cpp\|[^"]*\.moc\)"/\1/p' "$source")
done

# Two compilers at a time; each file's messages are printed together with its verdict line.
jobs=${ZELVO_CHECK_JOBS:-2}
export cxx work
compile_one() {
    local source=$1 log
    log="$work/$(echo "$source" | tr / _).log"
    if "$cxx" "${flags[@]}" "$source" >"$log" 2>&1; then
        echo "ok      $source"
    else
        cat "$log"
        echo "FAILED  $source"
        return 1
    fi
}
export -f compile_one
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror "${defines[@]}" -Isrc -I"$work"
    "${qt_dirs[@]}")
# Arrays do not pass through the environment: the flags go one to a line.
printf '%s\n' "${flags[@]}" >"$work/flags"
# shellcheck disable=SC2016 # expanded by the inner shell
if ! printf '%s\0' "${sources[@]}" |
    xargs -0 -n 1 -P "$jobs" bash -c 'mapfile -t flags <"$work/flags"; compile_one "$1"' _; then
    echo "check-windows: errors or warnings above" >&2
    exit 1
fi
echo "check-windows: ${#sources[@]} files compile for Windows, $skipped of Linux and macOS left out ($((SECONDS - started)) s)"

# Static, so that Wine needs none of MinGW's DLLs. No display is needed.
started=$SECONDS
"$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror -municode -DUNICODE -D_UNICODE -Isrc \
    tests/windows/windows_job_test.cpp src/process/windows_job.cpp -static \
    -o "$work/windows_job_test.exe"
status=0
wait "$wineboot" || status=$?
if [ "$status" -eq 0 ]; then
    (cd "$work" && timeout 180 "$wine" windows_job_test.exe 2>>"$work/wine.log") || status=$?
fi
if [ "$status" -ne 0 ]; then
    echo "check-windows: the job test failed under Wine (exit $status); Wine said:" >&2
    cat "$work/wine.log" >&2
    exit 1
fi
echo "check-windows: the job unit passed under Wine ($((SECONDS - started)) s)"
