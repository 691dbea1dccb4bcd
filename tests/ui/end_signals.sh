#!/bin/sh
# The real program ended from outside, as the session's end does (SIGTERM) or
# a closed terminal (SIGHUP), right after a keystroke: it ends with status 0,
# the keystroke written to nabri.json and the lock let go.
#
#   end_signals.sh NABRI_PROGRAM
set -eu

program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(cd "$(dirname "$0")" && pwd)/x11-driver.sh"
[ -x "$program" ] || fail "no program at $program"

for signal in TERM HUP; do
    data=$scratch/data-$signal
    folder=$data/morrowfen/Nabri/data
    launch "$data" "$scratch/run-$signal"
    await_window "$pid" "$scratch/run-$signal" main
    xdotool windowfocus --sync "$window"
    # A key typed before the list is in changes nothing: typed until its save lands.
    typed() { grep -q '"input_value": "a' "$folder/nabri.json" 2>/dev/null; }
    for _ in $(seq 30); do
        xdotool type --delay 100 "a"
        for _ in $(seq 10); do typed && break; sleep 0.1; done
        typed && break
    done
    typed || fail "typing never reached the list"
    xdotool type "b"
    kill -s "$signal" "$pid"
    ended "$pid" "$scratch/run-$signal"
    grep -q '"input_value": "a*b"' "$folder/nabri.json" ||
        fail "SIG$signal: the last keystroke was lost: $(cat "$folder/nabri.json")"
    for lock in "$folder"/*.lock; do
        [ -e "$lock" ] && fail "SIG$signal: the lock was left behind: $lock"
    done
    note "SIG$signal: written and unlocked"
done
note "all checks passed"
