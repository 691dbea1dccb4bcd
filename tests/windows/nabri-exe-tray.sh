#!/bin/sh
# nabri.exe under Wine with its icon in Wine's notification area (explorer's
# "Wine System Tray" window, on an X display of its own), over a list whose
# reminder of a few minutes ago is still due today: the start fires it as a
# missed one, and Wine's explorer draws its balloon beside the icon. Started
# with --minimized, the program is in the tray with no window shown, and the
# reminder still comes. "开机时启动" in the cog dialog writes the Run value
# and takes it away, as `reg query` reads it.
#
#   nabri-exe-tray.sh NABRI_EXE [SCREENSHOT_DIR]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/window-driver.sh"
[ -z "${2:-}" ] || mkdir -p "$2"
exe=$(absolute "$1")
shots=${2:+$(absolute "$2")}
version=${NABRI_VERSION:?the program version, from CMake}

fresh_prefix nabri-tray
roaming=$(ls -d "$box"/prefix/drive_c/users/*/AppData/Roaming | grep -v /Public/ | head -n 1)
[ -d "$roaming" ] || fail "no roaming folder in the fresh prefix"
folder=$roaming/morrowfen/Nabri/data
file=$folder/nabri.json
mkdir -p "$folder"

# Nabri's days are at UTC+08:00: the reminder is two minutes back on today's
# clock there (00:00 in the first minutes of a day), so it is missed and due.
today=$(TZ=Asia/Shanghai date +%Y-%m-%d)
at=$(TZ=Asia/Shanghai date -d '-2 min' +%H:%M)
[ "$(TZ=Asia/Shanghai date -d '-2 min' +%Y-%m-%d)" = "$today" ] || at=00:00
write_list() {
    cat >"$file" <<JSON
{
  "selected_theme": "Light",
  "timestamp": "+00${today}T00:00:00.000000000+08:00",
  "input_value": "",
  "filter": "All",
  "tasks": [
    {
      "id": "6f0c1a52-3b8e-4d71-9c2a-5e7b0d4f8a13",
      "description": "吃药",
      "completed": false,
      "is_repeat": true,
      "repeat_type": "week",
      "remind_time": "$at:00.0",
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
    rm -f "$folder/reminders.json"
}

shot() { [ -z "$shots" ] || import -window root "$shots/$1.png"; }

# The windows Wine's explorer maps for the notification area: the tray
# itself, and a balloon (a tooltip window of no name) while one shows.
tray_window() { xdotool search --onlyvisible --name '^Wine System Tray$' 2>/dev/null | head -n 1; }
balloon_window() {
    for w in $(xdotool search --onlyvisible --classname '^explorer\.exe$' 2>/dev/null); do
        [ -z "$(xdotool getwindowname "$w" 2>/dev/null)" ] || continue
        geometry=$(xwininfo -id "$w" | sed -n 's/^  -geometry \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
        set -- $geometry
        # Past the 1x1 helper windows explorer keeps.
        if [ "${1:-0}" -gt 20 ] && [ "${2:-0}" -gt 20 ]; then echo "$w"; return 0; fi
    done
    return 1
}
await() {
    what=$1
    shift
    for _ in $(seq 120); do
        "$@" >/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || fail "nabri.exe ended: $(cat "$scratch/console")"
        sleep 0.25
    done
    fail "$what within 30 s"
}
recorded() { grep -q '"task":"6f0c1a52-3b8e-4d71-9c2a-5e7b0d4f8a13"' "$folder/reminders.json" 2>/dev/null; }
# Ends every process of the prefix, the program and explorer with its tray,
# so the next start shows its own icon and balloon.
end_program() {
    WINEPREFIX="$box/prefix" TMPDIR="$box/tmp" "${NABRI_WINESERVER:-/usr/lib/wine/wineserver}" -k 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
    for _ in $(seq 40); do [ -z "$(tray_window)" ] && return 0; sleep 0.25; done
    fail "Wine's notification area stayed after the prefix ended"
}

mkdir "$scratch/work"
cd "$scratch/work"

note "a start with the window"
write_list
[ -z "$(tray_window)" ] || fail "Wine's notification area shows before nabri.exe starts"
"$runner" start "$state" "$exe" >"$scratch/console" 2>&1 &
pid=$!
await_main_window "$scratch/console"
await "no icon in Wine's notification area" tray_window
await "the missed reminder was not recorded" recorded
await "no balloon from the tray icon" balloon_window
shot tray-balloon

note "开机时启动 in the cog dialog, with the keyboard"
run_value >/dev/null && fail "a Run value before anyone chose 开机时启动: $(run_value)"
to_start_with_computer
xdotool key space
await "no Run value after 开机时启动 was ticked" run_value
# The quoted path of nabri.exe, and --minimized.
value=$(run_value)
printf '%s\n' "$value"
case $value in
'"'*'\nabri.exe" --minimized') ;;
*) fail "the Run value is '$value'" ;;
esac
xdotool key space
for _ in $(seq 40); do run_value >/dev/null || break; sleep 0.25; done
run_value >/dev/null && fail "the Run value stayed after 开机时启动 was unticked: $(run_value)"
end_program

note "a start with --minimized"
write_list
"$runner" start "$state" "$exe" --minimized >"$scratch/console" 2>&1 &
pid=$!
await "no icon in Wine's notification area" tray_window
await "the missed reminder was not recorded" recorded
await "no balloon from the tray icon" balloon_window
# The list is in (the reminder fired), and still no window is shown.
if xdotool search --onlyvisible --name "nabri v$version" >/dev/null 2>&1; then
    fail "--minimized showed the window"
fi
shot tray-minimized
end_program

note "all checks passed"
