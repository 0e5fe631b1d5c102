#!/usr/bin/env bash
# The Debian packages each script needs, and their installation when any is missing. Sourced by
# run.sh (`zelvo_install_deps run`), package.sh (`package`) and test.sh (`test`); prints the list
# instead where apt-get is not available. Each set includes the ones before it.
set -euo pipefail

# Building and running the program: scripts/run.sh installs these and nothing else.
ZELVO_RUN_PACKAGES=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev  # Qt 6: Core, Network, Widgets, D-Bus
    librnp-dev               # checks the OpenPGP signature of yt-dlp's releases
    yt-dlp ffmpeg            # the two tools the program drives
)

# Building the Debian package (scripts/package.sh).
ZELVO_PACKAGE_PACKAGES=(
    dpkg-dev file            # dpkg-buildflags, dpkg-shlibdeps, which reads file types
)

# The tests and checks only (scripts/test.sh).
ZELVO_TEST_PACKAGES=(
    openssl                  # throwaway certificates for the HTTPS tests
    clang-format git         # the format check of the test run
    desktop-file-utils appstream lintian librsvg2-bin  # checks of the package; icon rendering
    g++-mingw-w64-x86-64-posix  # the Windows check: every source compiled for Windows,
    wine64                      # the job unit run under Wine
    xvfb openbox x11-utils   # the window's frame under a real window manager
    dbus                     # a session bus of the tests' own for the desktop notices
)

# The packages of a set, one line: run, package or test.
zelvo_packages() {
    local set=${1:-test}
    case "$set" in
    run) echo "${ZELVO_RUN_PACKAGES[*]}" ;;
    package) echo "${ZELVO_RUN_PACKAGES[*]} ${ZELVO_PACKAGE_PACKAGES[*]}" ;;
    test) echo "${ZELVO_RUN_PACKAGES[*]} ${ZELVO_PACKAGE_PACKAGES[*]} ${ZELVO_TEST_PACKAGES[*]}" ;;
    *)
        echo "zelvo_packages: unknown set '$set' (run, package or test)" >&2
        return 1
        ;;
    esac
}

zelvo_missing_packages() {
    local missing=() p packages
    packages=$(zelvo_packages "$1")
    for p in $packages; do
        dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -qx installed || missing+=("$p")
    done
    echo "${missing[@]:-}"
}

# zelvo_install_deps run|package|test
zelvo_install_deps() {
    local set=${1:-test} packages
    packages=$(zelvo_packages "$set")
    if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
        echo "This script installs Debian packages with apt-get, which is not available here." >&2
        echo "Install the equivalents of: $packages" >&2
        echo "then configure with: cmake -S . -B build && cmake --build build" >&2
        return 1
    fi
    local missing
    missing=$(zelvo_missing_packages "$set")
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
