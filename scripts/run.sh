#!/usr/bin/env bash
# Installs what building and running need (scripts/deps.sh, nothing the tests need), builds a
# Release build and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zelvo_install_deps run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=OFF -DZELVO_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target zelvo_video_downloader
exec build/release/bin/zelvo_video_downloader
