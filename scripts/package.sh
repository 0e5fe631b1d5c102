#!/usr/bin/env bash
# Builds the Debian package in build/package (a Release build installed under /usr) and prints
# the path of the .deb. Usage: scripts/package.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zelvo_install_deps package >&2
dir=${1:-build/package}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Debian's hardening flags (stack protector, fortify, full RELRO with immediate binding).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DZELVO_BUILD_TESTS=OFF -DZELVO_BUILD_BENCH=OFF "${launcher[@]}" >&2
cmake --build "$dir" >&2
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >&2)
ls "$PWD/$dir"/*.deb
