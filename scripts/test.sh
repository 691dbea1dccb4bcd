#!/bin/sh
# Installs what is missing, builds every lane and runs every test.
# The last thing printed is CTest's summary.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

JOBS="${JOBS:-$(nproc)}"

cmake --preset ci >/dev/null
cmake --build --preset ci -j "$JOBS"

# The saved-state reader's fuzz target needs clang: a small build of its own,
# run for a fixed time by the ci test persistence_read_fuzzer.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target read_fuzzer -j "$JOBS"

# The Windows lane: the whole program and its suites cross-built with
# MinGW-w64; the ci tests labelled windows run them under Wine.
cmake --preset windows-lane >/dev/null
cmake --build --preset windows-lane -j "$JOBS"
# The Windows packages as people get them: the optimised build's installer and
# ZIP (CPack), which windows.installer and windows.nabri_exe_zh_CN try out.
# Built here so the release compiler's own warnings cannot break them unseen.
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release --target package -j "$JOBS" >/dev/null

# One test more than there are cores: the Wine tests spend much of their time
# waiting for windows and for the program they drive, and a core would idle.
ctest --preset ci -j "$((JOBS + 1))"
