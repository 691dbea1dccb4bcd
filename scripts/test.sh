#!/bin/sh
# Installs what is missing, builds every lane and runs every test.
# The last thing printed is CTest's summary.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

JOBS="${JOBS:-$(nproc)}"

LOGS="$(mktemp -d)"
trap 'rm -rf "$LOGS"' EXIT
# Runs a step in the background with its output kept aside; `finish` waits
# for it and shows that output only when it failed. Setting up the Windows
# lane (unpacking its Qt) and the fuzz build keep one core each busy where the
# build beside them leaves it idle.
start() {
    name="$1"
    shift
    (if "$@" >"$LOGS/$name" 2>&1; then echo 0; else echo 1; fi >"$LOGS/$name.status") &
}
finish() {
    wait
    for status in "$LOGS"/*.status; do
        [ -e "$status" ] || continue
        if [ "$(cat "$status")" != 0 ]; then
            cat "${status%.status}"
            exit 1
        fi
        rm "$status"
    done
}

cmake --preset ci >/dev/null
start windows-lane-setup cmake --preset windows-lane
cmake --build --preset ci -j "$JOBS"
finish

# The saved-state reader's fuzz target needs clang: a small build of its own,
# run for a fixed time by the ci test persistence_read_fuzzer.
# The Windows lane: the toolkit-free layers and their suites cross-built with
# MinGW-w64; the ci tests labelled windows run them under Wine.
start fuzz sh -c 'cmake --preset fuzz && cmake --build --preset fuzz --target read_fuzzer -j 1'
cmake --build --preset windows-lane -j "$JOBS"
finish
# Its installer and ZIP (CPack), which the test windows.installer tries out.
cmake --build --preset windows-lane --target package >/dev/null

ctest --preset ci -j "$JOBS"
