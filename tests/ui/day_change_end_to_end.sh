#!/bin/sh
# The real program on a faked wall clock that reaches midnight (UTC+08:00)
# while it runs: a daily task ticked on 28 Feb 2028 is open again on the leap
# day, and the saved list says so, with no restart in between.
#
#   day_change_end_to_end.sh NABRI_PROGRAM LIBFAKETIME
set -eu

program=$1
faketime_lib=$2

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

[ -x "$program" ] || fail "no program at $program"
[ -f "$faketime_lib" ] || fail "no libfaketime at $faketime_lib (Debian package faketime)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nabri-day-change.XXXXXX")
pid=""
finish() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 1' INT TERM

# 23:59:40 at +08:00; the clock then runs at real speed. Qt's timers use the
# monotonic clock, which stays real so the program's 30 s check still fires.
# libfaketime is preloaded ahead of the ASan runtime, hence the link order option.
# Only called in a subshell, which it replaces: $! is then the program itself.
faked() {
    exec env LD_PRELOAD="$faketime_lib" FAKETIME="@2028-02-28 15:59:40" FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC \
        ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 "$@"
}

shown=$(faked date -u '+%Y-%m-%d %H:%M')
[ "$shown" = "2028-02-28 15:59" ] || fail "libfaketime does not take effect: date says '$shown'"

file=$scratch/data/morrowfen/Nabri/data/nabri.json
mkdir -p "$(dirname "$file")" "$scratch/home" "$scratch/work" "$scratch/runtime"
chmod 700 "$scratch/runtime"
# Ticked earlier the same (faked) day, so starting alone re-opens nothing.
cat >"$file" <<'EOF'
{
  "selected_theme": "Light",
  "timestamp": "+002028-02-28T23:59:00.000000000+08:00",
  "input_value": "",
  "filter": "All",
  "tasks": [
    {
      "id": "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9",
      "description": "每天背单词",
      "completed": true,
      "is_repeat": true,
      "repeat_type": "week",
      "remind_time": "00:00:00.0",
      "limited_time": "00:00:00.0",
      "exec_day": 1,
      "days_of_week": [0, 1, 2, 3, 4, 5, 6],
      "days_of_month": [],
      "day_of_year": 1
    }
  ]
}
EOF
cp "$file" "$scratch/seeded.json"

alive() { kill -0 "$pid" 2>/dev/null || fail "nabri ended early: $(cat "$scratch/stderr")"; }

note "start at 23:59:40"
cd "$scratch/work"
HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/runtime \
    QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
    faked "$program" >"$scratch/stdout" 2>"$scratch/stderr" &
pid=$!

# It makes image/ and sound/ before it reads the list. At most 17 s pass
# here, so the check below still runs before the faked midnight.
for _ in $(seq 30); do
    [ -d image ] && [ -d sound ] && break
    alive
    sleep 0.5
done
[ -d image ] && [ -d sound ] || fail "no image/ and sound/ in the working folder within 15 s"
sleep 2
alive
cmp -s "$file" "$scratch/seeded.json" || {
    cat "$file" >&2
    fail "the list changed at start, on the day it was saved"
}

note "wait for midnight"
for _ in $(seq 90); do
    grep -q '"completed": false' "$file" && break
    alive
    sleep 1
done
grep -q '"completed": false' "$file" || {
    cat "$file" >&2
    fail "the daily task was still ticked 70 s after the faked midnight"
}
alive
grep -q '"timestamp": "+002028-02-29T00:0' "$file" || {
    cat "$file" >&2
    fail "the saved timestamp is not the first minutes of 29 Feb 2028"
}
grep -q '"id": "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9"' "$file" || fail "the task is gone from the saved list"
grep -F "timestamp" "$file"

note "all checks passed"
