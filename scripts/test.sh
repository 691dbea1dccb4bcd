#!/bin/sh
# Installs what is missing, builds every lane and runs every test.
# The last thing printed is CTest's summary.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

JOBS="${JOBS:-$(nproc)}"

cmake --preset ci >/dev/null
cmake --build --preset ci -j "$JOBS"

ctest --preset ci -j "$JOBS"
