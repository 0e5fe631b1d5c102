#!/usr/bin/env bash
# The macOS check, as far as a Linux machine can take it. The macOS parts of the units
# (*_macos.cpp) use only POSIX calls and Qt, both of which this host has, so each is compiled
# here in syntax-only mode, warnings as errors: a mistake in such a file fails here and not
# first on a Mac. The macOS branches inside shared files need Apple's headers and are left out.
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=${CXX:-g++}
qt_include=${ZELVO_QT_INCLUDE:-/usr/include/x86_64-linux-gnu/qt6}
[ -f "$qt_include/QtCore/QString" ] || { echo "check-macos: no Qt headers in $qt_include (Debian package qt6-base-dev)" >&2; exit 1; }

mapfile -t sources < <(find src -name '*_macos.cpp' | LC_ALL=C sort)
[ "${#sources[@]}" -gt 0 ] || { echo "check-macos: no macOS files under src/" >&2; exit 1; }
flags=(-std=c++20 -fsyntax-only -fPIC -Wall -Wextra -Wpedantic -Werror
    -DQT_NO_KEYWORDS -DQT_NO_CAST_FROM_ASCII -DQT_NO_URL_CAST_FROM_STRING -Isrc
    -isystem "$qt_include")
for module in QtCore QtGui QtWidgets QtNetwork; do
    flags+=(-isystem "$qt_include/$module")
done
failed=0
for source in "${sources[@]}"; do
    if "$cxx" "${flags[@]}" "$source"; then
        echo "ok      $source"
    else
        echo "FAILED  $source"
        failed=1
    fi
done
[ "$failed" = 0 ] || { echo "check-macos: errors or warnings above" >&2; exit 1; }
echo "check-macos: ${#sources[@]} macOS files compile"
