#!/bin/sh
# The real program on a faked wall clock, telling a real notification server
# (run inside with-notification-server.sh present): started at 20:59:30
# (UTC+08:00), the reminder of "吃药" at 21:00 reaches the server within a
# minute of 21:00:00. Killed, and started again at 21:05, it does not come
# again; "喝水" of 21:04, missed while it was closed, comes alone. Its
# notification's "完成" ticks it in the saved list. Ended as a session's end
# ends it (SIGTERM) while "散步" of 21:05:20 is shown, it closes that
# notification, whose buttons would find no one.
#
#   reminder_end_to_end.sh NABRI_PROGRAM LIBFAKETIME
set -eu

program=$1
faketime_lib=$2
here=$(cd "$(dirname "$0")" && pwd)
server="/usr/bin/python3 $here/notification-server.py"

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

[ -x "$program" ] || fail "no program at $program"
[ -f "$faketime_lib" ] || fail "no libfaketime at $faketime_lib (Debian package faketime)"
[ "${NABRI_TEST_NOTIFICATION_SERVER:-}" = present ] || fail "run through with-notification-server.sh present"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nabri-reminder.XXXXXX")
pid=""
stop() {
    if [ -n "$pid" ]; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=""
    fi
}
finish() {
    stop
    rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 1' INT TERM

file=$scratch/data/morrowfen/Nabri/data/nabri.json
records=$(dirname "$file")/reminders.json
mkdir -p "$(dirname "$file")" "$scratch/home" "$scratch/work" "$scratch/runtime"
chmod 700 "$scratch/runtime"
cat >"$file" <<'JSON'
{
  "selected_theme": "Light",
  "timestamp": "+002027-01-05T20:30:00.000000000+08:00",
  "input_value": "",
  "filter": "All",
  "tasks": [
    {
      "id": "6f0c1a52-3b8e-4d71-9c2a-5e7b0d4f8a13",
      "description": "吃药",
      "completed": false,
      "is_repeat": true,
      "repeat_type": "week",
      "remind_time": "21:00:00.0",
      "limited_time": "00:00:00.0",
      "exec_day": 1,
      "days_of_week": [0, 1, 2, 3, 4, 5, 6],
      "days_of_month": [],
      "day_of_year": 1,
      "reminder": true
    },
    {
      "id": "0a7d4e9b-c215-4f3a-8b6e-91d2f5c3a7e4",
      "description": "喝水",
      "completed": false,
      "is_repeat": true,
      "repeat_type": "week",
      "remind_time": "21:04:00.0",
      "limited_time": "00:00:00.0",
      "exec_day": 1,
      "days_of_week": [0, 1, 2, 3, 4, 5, 6],
      "days_of_month": [],
      "day_of_year": 1,
      "reminder": true
    },
    {
      "id": "c3e81f07-5d2a-4b96-a4f0-7e19b6d82c55",
      "description": "散步",
      "completed": false,
      "is_repeat": true,
      "repeat_type": "week",
      "remind_time": "21:05:20.0",
      "limited_time": "00:00:00.0",
      "exec_day": 1,
      "days_of_week": [0, 1, 2, 3, 4, 5, 6],
      "days_of_month": [],
      "day_of_year": 1,
      "reminder": true
    }
  ]
}
JSON

# Starts the program with the wall clock at INSTANT (UTC), running at real
# speed from there. Qt's timers use the monotonic clock, which stays real so
# the 30 s beat still comes. libfaketime is preloaded ahead of the ASan
# runtime, hence the link order option.
start_at() {
    cd "$scratch/work"
    HOME=$scratch/home XDG_DATA_HOME=$scratch/data QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
        LD_PRELOAD="$faketime_lib" FAKETIME="@$1" FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC \
        ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 \
        "$program" >"$scratch/stdout" 2>"$scratch/stderr" &
    pid=$!
    cd - >/dev/null
}
alive() { kill -0 "$pid" 2>/dev/null || fail "nabri ended early: $(cat "$scratch/stderr")"; }
count() { $server notifications | wc -l; }
# Waits up to $1 seconds for `$2` to hold, the program alive throughout.
wait_for() {
    limit=$1
    shift
    for _ in $(seq $((limit * 4))); do
        if "$@"; then return 0; fi
        alive
        sleep 0.25
    done
    return 1
}
has_notifications() { [ "$(count)" -ge "$1" ]; }
ticked() { /usr/bin/python3 -c 'import json,sys; sys.exit(0 if any(t["description"] == sys.argv[2] and t["completed"] for t in json.load(open(sys.argv[1], encoding="utf-8"))["tasks"]) else 1)' "$file" "$1"; }

shown=$(LD_PRELOAD="$faketime_lib" FAKETIME="@2027-01-05 12:59:30" TZ=UTC date -u '+%Y-%m-%d %H:%M')
[ "$shown" = "2027-01-05 12:59" ] || fail "libfaketime does not take effect: date says '$shown'"
[ "$(count)" -eq 0 ] || fail "the notification server has calls before the start"

note "start at 20:59:30"
started=$(date +%s)
start_at "2027-01-05 12:59:30"
wait_for 100 has_notifications 1 || fail "no notification within 70 s of 21:00"
first=$($server notifications | head -n 1)
echo "$first"
when=$(printf '%s' "$first" | cut -f 1)
after=$((when - started))
# The program's clock reads 20:59:30 at `started`, give or take its start.
[ "$after" -ge 29 ] && [ "$after" -le 90 ] ||
    fail "the notification came ${after} s after the start at 20:59:30, not within a minute of 21:00:00"
[ "$(printf '%s' "$first" | cut -f 2-)" = "$(printf '吃药\t提醒 · 21:00')" ] || fail "the notification says '$first'"
[ -f "$records" ] || fail "no reminders.json beside the list after the reminder came"
ticked 吃药 && fail "吃药 is ticked before anyone answered"

note "killed, and started again at 21:05"
stop
start_at "2027-01-05 13:05:00"
wait_for 30 has_notifications 2 || fail "the reminder of 21:04, missed while closed, did not come at the start"
$server notifications
second=$($server notifications | sed -n 2p)
[ "$(printf '%s' "$second" | cut -f 2-)" = "$(printf '喝水\t提醒 · 21:04')" ] ||
    fail "after the restart the notification says '$second', not 喝水 alone"

note "完成 on the notification"
# The server records the call before the program has its reply (the id an
# answer names): an answer that came too soon is given again, as a person
# would click again; once taken, a second does nothing.
answered=""
for _ in 1 2 3 4 5; do
    $server invoke 2 done
    if wait_for 4 ticked 喝水; then answered=1; break; fi
done
[ -n "$answered" ] || { cat "$file" >&2; fail "完成 did not tick 喝水 in the saved list"; }
ticked 吃药 && fail "完成 on 喝水's notification ticked 吃药 too"
[ "$(count)" -eq 2 ] || { $server notifications >&2; fail "a reminder came more than once"; }
alive

note "散步 on the next beat, then SIGTERM"
wait_for 60 has_notifications 3 || fail "the reminder of 21:05:20 did not come on the beat"
[ "$(count)" -eq 3 ] || { $server notifications >&2; fail "a reminder came more than once"; }
[ "$($server notifications | sed -n 3p | cut -f 2)" = 散步 ] || fail "the third notification is not 散步's"
[ -z "$($server closed)" ] || fail "notifications were closed before the end: $($server closed)"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "ended by SIGTERM with status $status: $(cat "$scratch/stderr")"
[ "$($server closed)" = 3 ] || fail "at the end, the notifications closed were '$($server closed)', not 散步's alone"

note "all checks passed"
