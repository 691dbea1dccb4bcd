# Sourced first by the scripts that drive the real program's windows on an X
# display of their own (no window manager): it runs the calling script again
# under xvfb-run, and gives it the helpers below. The caller sets $program.

if [ -z "${NABRI_OWN_DISPLAY:-}" ]; then
    export NABRI_OWN_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi

driver_dir=$(cd "$(dirname "$0")" && pwd)

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
note() { echo "-- $*"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nabri-x11.XXXXXX")
started=""
finish() {
    for p in $started; do
        kill -CONT "$p" 2>/dev/null || true
        kill -KILL "$p" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 1' INT TERM
mkdir -p "$scratch/home" "$scratch/work" "$scratch/runtime"
chmod 700 "$scratch/runtime"

# Starts the program on the list in data folder DATA (XDG_DATA_HOME), with
# the arguments ARG, its output in LOG.out and LOG.err; its process id in $pid.
#   launch DATA LOG [ARG...]
launch() {
    launch_data=$1
    launch_log=$2
    shift 2
    (cd "$scratch/work" && exec env HOME="$scratch/home" XDG_DATA_HOME="$launch_data" XDG_RUNTIME_DIR="$scratch/runtime" \
        QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 "$program" "$@") >"$launch_log.out" 2>"$launch_log.err" &
    pid=$!
    started="$started $pid"
}

# The windows process PID shows (mapped), one id a line.
shown() { xdotool search --onlyvisible --pid "$1" 2>/dev/null || true; }

is_main_title() {
    case $1 in "Nabri待办清单 - nabri v"* | "Nabri待办清单* - nabri v"*) return 0 ;; *) return 1 ;; esac
}

# Waits up to 60 s for process PID's window of KIND: "main" (its list; every
# window the process shows meanwhile is read, and any other, a question,
# fails) or "question" (the main window may stay up behind it). Its id in
# $window.
#   await_window PID LOG KIND
await_window() {
    window=""
    for _ in $(seq 600); do
        for w in $(shown "$1"); do
            name=$(xdotool getwindowname "$w" 2>/dev/null) || continue
            if [ "$3" = main ]; then
                is_main_title "$name" || fail "process $1 showed the window '$name' before its list"
                window=$w
            elif [ "$name" = "Nabri待办清单" ]; then
                window=$w
            fi
        done
        [ -n "$window" ] && return 0
        kill -0 "$1" 2>/dev/null || fail "process $1 ended before its $3 window came: $(cat "$2.err")"
        sleep 0.1
    done
    fail "no $3 window of process $1 within 60 s"
}

# Answers the question in window W with Escape (its reject answer).
dismiss() {
    xdotool windowfocus --sync "$1"
    xdotool key Escape
}

# Asks window W to close, as a window manager's close button does.
close_window() { python3 "$driver_dir/close-window.py" "$1" || fail "could not ask window $1 to close"; }

# Waits up to 30 s for process PID to end, and expects status 0.
#   ended PID LOG
ended() {
    for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$1" 2>/dev/null && fail "process $1 did not end within 30 s"
    status=0
    wait "$1" || status=$?
    [ "$status" -eq 0 ] || fail "process $1 ended with status $status: $(cat "$2.err")"
}

# The title of window W.
title_of() { xdotool getwindowname "$1" 2>/dev/null || true; }

# Types "a" into the focused window until FILE's input holds it: a key typed
# before the list is in changes nothing.
#   type_until_saved FILE
type_until_saved() {
    for _ in $(seq 30); do
        xdotool type --delay 100 "a"
        for _ in $(seq 10); do grep -q '"input_value": "a' "$1" 2>/dev/null && return 0; sleep 0.1; done
    done
    fail "typing never reached the list"
}
