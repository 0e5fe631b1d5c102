#!/usr/bin/env bash
# Installs the Debian packages the program and its tests need, when any is missing.
# Sourced by run.sh and test.sh; prints the list instead where apt-get is not available.
set -euo pipefail

ZELVO_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    yt-dlp ffmpeg            # the two tools the program drives
    openssl                  # throwaway certificates for the HTTPS tests
    librnp-dev               # checks the OpenPGP signature of yt-dlp's releases
    clang-format git         # the format check of the test run
    dpkg-dev file            # the Debian package: dpkg-shlibdeps, which reads file types
    desktop-file-utils appstream lintian librsvg2-bin  # checks of the package; icon rendering
    g++-mingw-w64-x86-64-posix  # the Windows check: every source compiled for Windows,
    wine64                      # the job unit run under Wine
)

zelvo_missing_packages() {
    local missing=() p
    for p in "${ZELVO_PACKAGES[@]}"; do
        dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
    done
    echo "${missing[@]:-}"
}

zelvo_install_deps() {
    if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
        echo "This script installs Debian packages with apt-get, which is not available here." >&2
        echo "Install the equivalents of: ${ZELVO_PACKAGES[*]}" >&2
        echo "then configure with: cmake -S . -B build && cmake --build build" >&2
        return 1
    fi
    local missing
    missing=$(zelvo_missing_packages)
    [ -z "$missing" ] && return 0
    echo "Installing missing packages: $missing"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "Missing packages: $missing; run this script as root or install them first." >&2
            return 1
        fi
    fi
    # shellcheck disable=SC2086
    "${sudo[@]}" apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends $missing
}
