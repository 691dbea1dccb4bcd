#!/bin/sh
# The real program on an X display with no notification area (a bare X
# server, no tray): started with --minimized it shows its window all the
# same, and with closing to the tray chosen, closing the window still ends
# the program (status 0) after writing the list, so no window is hidden
# beyond reach.
#
#   no_tray_fallback.sh NABRI_PROGRAM
set -eu

program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(cd "$(dirname "$0")" && pwd)/x11-driver.sh"
[ -x "$program" ] || fail "no program at $program"

data=$scratch/data
folder=$data/morrowfen/Nabri/data
mkdir -p "$folder"
printf '{"close_to_tray":true,"tray_note_shown":false}\n' >"$folder/settings.json"

launch "$data" "$scratch/run" --minimized
await_window "$pid" "$scratch/run" main
note "shown without a tray, though started minimized"
xdotool windowfocus --sync "$window"
type_until_saved "$folder/nabri.json"
xdotool type "b"
close_window "$window"
ended "$pid" "$scratch/run"
grep -q '"input_value": "a*b"' "$folder/nabri.json" || fail "the last change was lost: $(cat "$folder/nabri.json")"
# Nothing was said about the tray: the window closed as it always did.
grep -qF '"tray_note_shown":false' "$folder/settings.json" || fail "settings.json: $(cat "$folder/settings.json")"
