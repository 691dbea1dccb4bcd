#!/bin/sh
# The real nabri.exe under Wine in a fresh prefix, on an X display of its own,
# driven with key events as a user would: the window title, the directories
# and console lines of a first start, a typed task in the roaming folder in
# the writer's exact format next to a Chinese one saved before, text typed just
# before closing saved by the close, a second start that hands over to the
# first and leaves, and a restart that shows the list again.
#
#   nabri-exe-end-to-end.sh NABRI_EXE SAVED_STATE_PROBE [SCREENSHOT_DIR]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/window-driver.sh"
[ -z "${3:-}" ] || mkdir -p "$3"
exe=$(absolute "$1")
probe=$(absolute "$2")
shots=${3:+$(absolute "$3")}
version=${NABRI_VERSION:?the program version, from CMake}

fresh_prefix nabri-e2e
roaming=$(ls -d "$box"/prefix/drive_c/users/*/AppData/Roaming | grep -v /Public/ | head -n 1)
[ -d "$roaming" ] || fail "no roaming folder in the fresh prefix"
file=$roaming/morrowfen/Nabri/data/nabri.json

# A list saved before, with a Chinese task (xdotool cannot type Chinese into Wine).
mkdir -p "$(dirname "$file")"
"$probe" seed "$file"

work=$scratch/work
mkdir "$work"
cd "$work"

shot() { [ -z "$shots" ] || import -window "$window" "$shots/$1.png"; }

note "first start"
start 1
xdotool type --delay 60 "buy milk"
xdotool key Return
saved "task: buy milk"
grep -qxF "task: 每天跑步" "$scratch/shown" || fail "the Chinese task saved before is gone"
[ -d image ] && [ -d sound ] || fail "no image\\ and sound\\ in the working folder"
shot end-to-end-first-start

note "second start on the same list"
# It hands the request to the first one and leaves with status 0, quietly
# (a first one that does not answer would make it say so on stderr), and
# makes no image\ or sound\ where it was started.
mkdir "$scratch/work2"
status=0
(cd "$scratch/work2" && timeout 60 "$runner" start "$state" "$exe" >"$scratch/console-second" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "the second start exited with status $status: $(cat "$scratch/console-second")"
[ ! -s "$scratch/console-second" ] || fail "the second start printed: $(cat "$scratch/console-second")"
[ -z "$(ls -A "$scratch/work2")" ] || fail "the second start made $(ls "$scratch/work2") in its working folder"
kill -0 "$pid" 2>/dev/null || fail "the first nabri.exe ended when the second started"
xdotool search --name "nabri v$version" >/dev/null 2>&1 || fail "the first window is gone"

note "close right after typing"
xdotool type --delay 60 "draft"
close
saved "input: draft"
printf 'the image dir is build complete!\nthe sound dir is build complete!\n' >"$scratch/expected"
# Windows' text-mode console ends lines with CR LF.
tr -d '\r' <"$scratch/console1" | cmp -s - "$scratch/expected" || {
    od -c "$scratch/console1" | head -n 8 >&2
    cat "$scratch/console1" >&2
    fail "console lines of the first start"
}

note "restart"
start 2
xdotool type --delay 60 "X"
saved "input: draftX"
grep -qxF "task: buy milk" "$scratch/shown" || fail "the typed task is gone after a restart"
shot end-to-end-restart
close
[ ! -s "$scratch/console2" ] || {
    cat "$scratch/console2" >&2
    fail "a second start from the same folder printed something"
}
# Every screen in every theme as Windows draws it (DirectWrite, Wine's fonts),
# for review; the window must be in the theme's background colour.
note "every theme"
click() {
    capture "$window" "$scratch/before.ppm"
    xdotool mousemove --window "$window" "$1" "$2" click 1
    settled "$window" "$scratch/before.ppm"
}
press() {
    capture "$window" "$scratch/before.ppm"
    xdotool windowfocus --sync "$window"
    xdotool key --clearmodifiers "$@"
    settled "$window" "$scratch/before.ppm"
}
set -- light:FFFFFF dark:202225 catppuccin-mocha:1E1E2E ferra:2B292D
theme=0
for entry in "$@"; do
    name=${entry%%:*}
    background=${entry#*:}
    "$probe" sample "$file" "$theme"
    start "-$name"
    shown=$(import -window "$window" -depth 8 -format '%[hex:p{4,4}]' info: 2>/dev/null | cut -c1-6)
    [ "$shown" = "$background" ] || fail "theme $name: background #$shown, expected #$background"
    shot "windows-$name-main"
    click 399 56  # the thumbs-up: the donation dialog
    shot "windows-$name-donation-dialog"
    click 250 401  # its 确定
    click 450 56  # the gear: the theme dialog
    shot "windows-$name-theme-dialog"
    click 163 57  # the theme field opens its menu
    shot "windows-$name-theme-menu"
    press Escape
    click 250 748  # its 确定, under the backups
    click 410 208  # the first row's pencil
    shot "windows-$name-editing"
    close
    theme=$((theme + 1))
done

note "all checks passed"
