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
    type_until_saved "$folder/nabri.json"
    xdotool type "b"
    # The signal comes apart from the X events: sent once the key is in (the
    # title marks it unsaved, or it is saved already).
    taken() {
        case $(title_of "$window") in 'Nabri待办清单*'*) return 0 ;; esac
        grep -q '"input_value": "a*b"' "$folder/nabri.json"
    }
    for _ in $(seq 100); do taken && break; sleep 0.05; done
    kill -s "$signal" "$pid"
    ended "$pid" "$scratch/run-$signal"
    grep -q '"input_value": "a*b"' "$folder/nabri.json" ||
        fail "SIG$signal: the last keystroke was lost: $(cat "$folder/nabri.json")"
    for lock in "$folder"/*.lock; do
        if [ -e "$lock" ]; then fail "SIG$signal: the lock was left behind: $lock"; fi
    done
    note "SIG$signal: written and unlocked"
done
note "all checks passed"
