#!/bin/sh
# The real program restarted right after a crash: killed while it holds its
# lock, the lock then garbled (or emptied), and started again at once. Its
# window must open, and no question may come first: a lock that names no one
# is waited out, never asked about. A holder on this computer that does not
# answer is still asked about.
#
#   restart_after_crash.sh NABRI_PROGRAM
set -eu

program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(cd "$(dirname "$0")" && pwd)/x11-driver.sh"
[ -x "$program" ] || fail "no program at $program"

data=$scratch/data
folder=$data/morrowfen/Nabri/data

# The lock file's first line: the process id of the program it names.
lock_file() { ls "$folder"/nabri-*.lock 2>/dev/null | head -n 1; }
lock_names() {
    lock=$(lock_file)
    [ -n "$lock" ] && [ "$(head -n 1 "$lock")" = "$1" ]
}
await_lock() {
    for _ in $(seq 300); do lock_names "$1" && return 0; sleep 0.1; done
    fail "the lock does not name process $1 within 30 s"
}

note "a first start"
launch "$data" "$scratch/first"
await_window "$pid" "$scratch/first" main
await_lock "$pid"
lock=$(lock_file)

n=0
for kind in garbled empty; do
    n=$((n + 1))
    note "killed, its lock $kind, started again at once"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    [ -f "$lock" ] || fail "the killed program's lock is gone"
    if [ "$kind" = garbled ]; then printf '\001\377not a lock\n' >"$lock"; else : >"$lock"; fi
    launch "$data" "$scratch/restart$n"
    await_window "$pid" "$scratch/restart$n" main
    await_lock "$pid"
    [ ! -s "$scratch/restart$n.err" ] || fail "the restart reported: $(cat "$scratch/restart$n.err")"
done

note "a holder on this computer that does not answer is asked about"
holder=$pid
holder_window=$window
kill -STOP "$holder"
launch "$data" "$scratch/asker"
asker=$pid
await_window "$asker" "$scratch/asker" question
dismiss "$window"
ended "$asker" "$scratch/asker"
lock_names "$holder" || fail "the lock no longer names the holder that was asked about"
kill -CONT "$holder"

note "the holder closes normally and lets the lock go"
close_window "$holder_window"
ended "$holder" "$scratch/restart$n"
[ -z "$(lock_file)" ] || fail "the lock stayed after a normal end: $(ls "$folder")"

note "all checks passed"
