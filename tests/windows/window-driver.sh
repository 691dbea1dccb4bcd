# Sourced first by the scripts that drive nabri.exe's window under Wine with
# xdotool: it runs the calling script again on an X display of its own, and
# gives it the helpers below.

if [ -z "${NABRI_OWN_DISPLAY:-}" ]; then
    export NABRI_OWN_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

runner=$(cd "$(dirname "$0")" && pwd)/run-under-wine.sh

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
note() { echo "-- $*"; }
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

# Makes a scratch folder (in $scratch) and a fresh prefix recorded in it (in
# $box); both go when the script ends, and with them the program $pid, if
# one still runs. What the script puts in $on_exit (a command) runs first.
#   fresh_prefix NAME
fresh_prefix() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    state=$scratch/prefix.path
    pid=""
    trap 'eval "${on_exit:-}"; if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; fi; "$runner" cleanup "$state"; rm -rf "$scratch"' EXIT
    trap 'exit 1' INT TERM
    "$runner" setup "$state"
    box=$(cat "$state")
}

# Takes the picture window $1 shows into file $2, as raw pixels.
#   capture WINDOW FILE
capture() { import -window "$1" -depth 8 "ppm:$2" 2>/dev/null || rm -f "$2"; }

# Whether pictures $1 and $2 differ by more than the blinking text cursor (a
# column of up to 100 pixels). A missing picture differs from any.
#   apart FILE FILE
apart() {
    [ -f "$1" ] && [ -f "$2" ] || return 0
    cmp -s "$1" "$2" && return 1
    count=$(compare -metric AE "$1" "$2" null: 2>&1) || true
    case $count in '' | *[!0-9]*) return 0 ;; esac
    [ "$count" -gt 100 ]
}

# Waits up to 10 s until window $1's picture holds still over three readings
# in a row (an animation or a late frame has ended) and, when BEFORE (a
# picture from capture) is given, is apart from it: what a person sees once
# the last action has taken effect.
#   settled WINDOW [BEFORE]
settled() {
    old=$scratch/settle-old.ppm
    new=$scratch/settle-new.ppm
    rm -f "$old"
    still=0  # readings in a row that match the one before
    deadline=$(($(date +%s) + 10))
    while [ "$(date +%s)" -lt "$deadline" ]; do
        capture "$1" "$new"
        if [ -f "$new" ] && ! apart "$new" "$old"; then still=$((still + 1)); else still=0; fi
        if [ "$still" -ge 2 ] && { [ -z "${2:-}" ] || apart "$new" "$2"; }; then return 0; fi
        if [ -f "$new" ]; then mv "$new" "$old"; fi
        sleep 0.1
    done
    fail "window $1 did not settle${2:+ on a new picture} within 10 s"
}

# Waits up to 30 s for the main screen in window $1: the loading screen is
# one colour where the main screen has its 👍 button.
#   await_main_screen WINDOW
await_main_screen() {
    for _ in $(seq 150); do
        colours=$(import -window "$1" -crop 24x24+387+44 -format '%k' info: 2>/dev/null || true)
        [ "${colours:-1}" -gt 1 ] && return 0
        sleep 0.2
    done
    fail "the main screen did not replace the loading screen within 30 s"
}

# Waits for the main window of nabri.exe, started as process $pid, checks its
# title against version $version, waits for its list and focuses it, in
# $window. LOG is where the program's output goes, shown when it ends before
# its window comes.
#   await_main_window LOG
await_main_window() {
    window=""
    for _ in $(seq 120); do
        window=$(xdotool search --name "nabri v$version" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || fail "nabri.exe ended at start: $(cat "$1")"
        sleep 0.5
    done
    [ -n "$window" ] || fail "no window within 60 s"
    shown=$(xdotool getwindowname "$window")
    [ "$shown" = "Nabri待办清单 - nabri v$version" ] || fail "window title '$shown'"
    # Until the saved list is in, typing would go to the loading screen.
    await_main_screen "$window"
    settled "$window"
    xdotool windowfocus --sync "$window"
}

# Starts nabri.exe ($exe) in the prefix from the current folder, its output
# going to $scratch/console<N>, and waits for its main window.
#   start N
start() {
    "$runner" start "$state" "$exe" >"$scratch/console$1" 2>&1 &
    pid=$!
    await_main_window "$scratch/console$1"
}

# Waits until the probe's reading of $file has the line LINE; the reading is
# left in $scratch/shown.
#   saved LINE
saved() {
    for _ in $(seq 60); do
        if [ -f "$file" ] && "$probe" show "$file" >"$scratch/shown" 2>"$scratch/probe-error" &&
            grep -qxF "$1" "$scratch/shown"; then
            return 0
        fi
        sleep 0.5
    done
    cat "$scratch/shown" "$scratch/probe-error" 2>/dev/null >&2
    fail "the saved list never had '$1'"
}

# Once its windows are gone, waits for process $pid to end, and expects
# status 0.
ended() {
    for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
    if kill -0 "$pid" 2>/dev/null; then fail "nabri.exe did not end within 20 s after its window closed"; fi
    status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" -eq 0 ] || fail "nabri.exe exited with status $status"
}

# Closes the main window as its close button does and waits until it is gone.
close_window() {
    xdotool windowfocus --sync "$window"
    xdotool key --clearmodifiers alt+F4
    for _ in $(seq 60); do
        xdotool search --name "nabri v$version" >/dev/null 2>&1 || break
        sleep 0.5
    done
    if xdotool search --name "nabri v$version" >/dev/null 2>&1; then fail "the window did not close"; fi
}

# Closes the main window and expects the program to end with status 0.
close() {
    close_window
    ended
}

# With the keyboard on the new-task input of window $window: opens the cog
# dialog (the cog is two Tabs on) and moves to its "开机时启动" check box, six
# Tabs past the theme choice that has the keyboard when it opens.
#   to_start_with_computer
to_start_with_computer() {
    capture "$window" "$scratch/before-dialog.ppm"
    xdotool key --delay 150 Tab Tab Return
    settled "$window" "$scratch/before-dialog.ppm"
    xdotool key --delay 150 Tab Tab Tab Tab Tab Tab
}

# What `reg query` says of the value Nabri under the user's Run key, in the
# prefix $box; fails when there is no such value.
run_value() {
    WINEPREFIX="$box/prefix" TMPDIR="$box/tmp" WINEDEBUG=-all "${NABRI_WINE64:-/usr/lib/wine/wine64}" reg.exe query \
        'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Nabri </dev/null 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *Nabri *REG_SZ *//p' | grep .
}
