#!/bin/sh
# From the start of the program to its first keystroke saved, as a person
# meets it: the program started on a list in a fresh data folder (so its
# first save also makes the day's copy, as on the first start of a day), on
# the X display in $DISPLAY; as soon as its window is there, "x" is typed
# into it, again every 20 ms until nabri.json holds it; then the program is
# killed. Time the whole of `run` as a process, a list of 10,000 tasks
# against an empty one, the two in turn.
#
#   first_saved_keystroke.sh make LIST_DIR TASKS   # LIST_DIR/nabri.json: TASKS open daily tasks, saved today
#   first_saved_keystroke.sh run NABRI LIST_DIR
set -eu

fail() { echo "FAIL: $*" >&2; exit 1; }

make_list() {
    mkdir -p "$1"
    # Saved today (UTC+08:00) with nothing ticked: the start changes nothing,
    # so the keystroke's save is the first one.
    TZ=Asia/Shanghai python3 - "$1/nabri.json" "$2" <<'EOF'
import datetime, json, sys, uuid
path, count = sys.argv[1], int(sys.argv[2])
now = datetime.datetime.now().strftime("+00%Y-%m-%dT%H:%M:%S.000000000+08:00")
day = datetime.date.today().timetuple().tm_yday
tasks = [{"id": str(uuid.UUID(int=i + 1, version=4)), "description": f"每天的任务 {i + 1}", "completed": False,
          "is_repeat": True, "repeat_type": "week", "remind_time": "00:00:00.0", "limited_time": "00:00:00.0",
          "exec_day": day, "days_of_week": [0, 1, 2, 3, 4, 5, 6], "days_of_month": [], "day_of_year": day}
         for i in range(count)]
state = {"selected_theme": "Light", "timestamp": now, "input_value": "", "filter": "All", "tasks": tasks}
with open(path, "w", encoding="utf-8") as f:
    json.dump(state, f, ensure_ascii=False, indent=2)
EOF
}

run() {
    [ -x "$1" ] || fail "no program at $1"
    program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    list=$2/nabri.json
    [ -f "$list" ] || fail "no list at $list"
    [ -n "${DISPLAY:-}" ] || fail "no X display (DISPLAY)"
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/nabri-keystroke.XXXXXX")
    pid=""
    trap 'if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi; rm -rf "$scratch"' EXIT
    file=$scratch/data/morrowfen/Nabri/data/nabri.json
    mkdir -p "$(dirname "$file")" "$scratch/work" "$scratch/runtime"
    chmod 700 "$scratch/runtime"
    cp "$list" "$file"
    cd "$scratch/work"
    XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/runtime QT_QPA_PLATFORM=xcb "$program" \
        >/dev/null 2>"$scratch/stderr" &
    pid=$!
    window=""
    while [ -z "$window" ]; do
        kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$scratch/stderr")"
        window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) || true
        [ -n "$window" ] || sleep 0.02
    done
    until grep -q '"input_value": "x' "$file"; do
        kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$scratch/stderr")"
        xdotool windowfocus "$window" key x 2>/dev/null || true
        sleep 0.02
    done
    kill -9 "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
}

case "${1:-}" in
    make) [ $# -eq 3 ] || fail "usage: $0 make LIST_DIR TASKS"; make_list "$2" "$3" ;;
    run) [ $# -eq 3 ] || fail "usage: $0 run NABRI LIST_DIR"; run "$2" "$3" ;;
    *) fail "usage: $0 make LIST_DIR TASKS | run NABRI LIST_DIR" ;;
esac
