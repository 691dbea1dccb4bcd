#!/bin/sh
# Runs the reader's fuzz target for a fixed time from the seed corpus.
# Usage: run_fuzzer.sh <read_fuzzer> <seed corpus> <work dir> <seconds>
# Exits 77 (skipped) when the fuzz build is missing; a crash fails the run.
set -eu
fuzzer="$1" seeds="$2" work="$3" seconds="$4"
if [ ! -x "$fuzzer" ]; then
    echo "no fuzz build at $fuzzer (scripts/test.sh makes it)"
    exit 77
fi
mkdir -p "$work/corpus" "$work/artifacts"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -error_exitcode=1 -timeout_exitcode=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
