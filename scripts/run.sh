#!/bin/sh
# Installs what is missing, builds a release and starts the program.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

if [ -x build/release/src/main/nabri ]; then
    exec build/release/src/main/nabri "$@"
fi
echo "Built the core libraries; the window comes with a later change."
