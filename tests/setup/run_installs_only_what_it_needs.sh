#!/usr/bin/env bash
# run_installs_only_what_it_needs.sh SOURCE_DIR
# scripts/run.sh on a fresh machine installs nothing that only the tests, the checks or the
# package need. Changes nothing on this machine:
# 1. the package sets of scripts/deps.sh do not overlap;
# 2. run.sh and test.sh are run as a user runs them, with stand-ins on the search path: dpkg-query
#    says nothing is installed, apt-get notes what it is asked for, and cmake (run.sh) or
#    clang-format (test.sh) stops the script after the installation;
# 3. what run.sh asked for is installed in simulation (apt-get -s) onto an empty package
#    database, as on a machine with nothing installed, and no test-only package, nor one of
#    Wine, MinGW, the X server or the window manager, is among what apt would install.
# Exits 77 (skipped) where apt-get or its package lists are missing.
set -euo pipefail
src=$(cd "$1" && pwd)
apt_get=$(command -v apt-get || true)
if [ -z "$apt_get" ] || ! command -v dpkg-query >/dev/null 2>&1; then
    echo "SKIP: apt-get is not available here"
    exit 77
fi
if ! apt-cache show --no-all-versions g++ >/dev/null 2>&1; then
    echo "SKIP: no package lists (apt-get update has not run)"
    exit 77
fi
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# 1. The sets.
# shellcheck source=/dev/null
source "$src/scripts/deps.sh"
read -ra run_set <<<"$(zelvo_packages run)"
not_run=("${ZELVO_PACKAGE_PACKAGES[@]}" "${ZELVO_TEST_PACKAGES[@]}")
for p in "${run_set[@]}"; do
    for q in "${not_run[@]}"; do
        [ "$p" != "$q" ] || fail "$p is both in the run set and in a test or package set"
    done
done

# 2. The scripts, with stand-ins.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho "$*" >>"%s/apt-get-calls"\n' "$work" >"$work/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
printf '#!/bin/sh\nexit 3\n' >"$work/bin/cmake"
cp "$work/bin/cmake" "$work/bin/clang-format"
chmod +x "$work"/bin/*
asked_for() { # script -> the packages its apt-get install named
    rm -f "$work/apt-get-calls"
    local status=0
    PATH="$work/bin:$PATH" "$src/scripts/$1" >"$work/$1.log" 2>&1 || status=$?
    [ "$status" = 3 ] || { cat "$work/$1.log" >&2; fail "$1 did not stop at the stand-in (exit $status)"; }
    grep -q '^update' "$work/apt-get-calls" || fail "$1 did not update the package lists"
    sed -n 's/^install -y -qq --no-install-recommends //p' "$work/apt-get-calls"
}
run_asked=$(asked_for run.sh)
test_asked=$(asked_for test.sh)
[ -n "$run_asked" ] || fail "run.sh installed nothing on a machine without any package"
echo "run.sh installs: $run_asked"
echo "test.sh installs: $test_asked"
for p in "${run_set[@]}" "${not_run[@]}"; do
    [[ " $test_asked " == *" $p "* ]] || fail "test.sh does not install $p"
done
for p in "${not_run[@]}"; do
    [[ " $run_asked " != *" $p "* ]] || fail "run.sh installs $p, which only the tests or the package need"
done

# 3. What apt would install for run.sh's packages onto a machine with nothing installed.
: >"$work/empty-status"
# shellcheck disable=SC2086
"$apt_get" install -s --no-install-recommends -o Dir::State::status="$work/empty-status" \
    $run_asked >"$work/simulation" 2>&1 || { cat "$work/simulation" >&2; fail "apt-get -s failed"; }
mapfile -t pulled < <(sed -n 's/^Inst \([^ ]*\) .*/\1/p' "$work/simulation")
[ "${#pulled[@]}" -gt 0 ] || fail "the simulation installs nothing"
# openssl comes with the run set on its own: ca-certificates, which the program's HTTPS needs,
# depends on it.
allowed=(openssl)
families='^(wine|libwine|fonts-wine)|mingw|^xvfb$|^xserver-|^openbox|^lintian$|^clang-format|^dbus(-daemon|-bin)?$|^x11-utils$|^appstream$|^desktop-file-utils$|^librsvg2-bin$|^git$|^dpkg-dev$|^file$'
bad=()
for p in "${pulled[@]}"; do
    name=${p%%:*}
    [[ " ${allowed[*]} " == *" $name "* ]] && continue
    if [[ " ${not_run[*]} " == *" $name "* ]] || [[ "$name" =~ $families ]]; then
        bad+=("$name")
    fi
done
[ "${#bad[@]}" -eq 0 ] || fail "on a fresh machine run.sh would install: ${bad[*]}"
# shellcheck disable=SC2016
sizes=$(apt-cache show --no-all-versions "${pulled[@]%%:*}" 2>/dev/null |
    awk '/^Installed-Size:/ {kb += $2} /^Size:/ {b += $2} END {printf "%.0f MB to download, %.0f MB installed", b / 1e6, kb / 1e3}')
echo "on a machine with nothing installed, run.sh's packages pull in ${#pulled[@]} packages ($sizes); none is test-only"
