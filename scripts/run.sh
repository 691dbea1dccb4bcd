#!/bin/sh
# Installs what is missing, builds a release and starts the program.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

exec build/release/src/main/nabri "$@"
