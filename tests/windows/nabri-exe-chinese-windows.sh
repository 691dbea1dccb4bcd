#!/bin/sh
# The portable ZIP's nabri.exe on a Chinese Windows, as most of its users have
# one: a prefix made and run in the zh_CN.UTF-8 locale (code page 936) for a
# user named 张伟, the ZIP unpacked into 桌面\工作 文件夹 in that user's
# folder, and the program started from that folder. A typed task must reach
# C:\users\张伟\AppData\Roaming beside a Chinese one saved before, image\
# and sound\ must appear beside the unpacked ZIP, and every error text the
# program prints (a file it cannot read, a bad config.toml, a save that
# fails) must be UTF-8, with the system's words and the Chinese path whole:
# not text in the ANSI code page.
#
#   nabri-exe-chinese-windows.sh ZIP VERSION SAVED_STATE_PROBE [SCREENSHOT_DIR] [NABRI_EXE]
#
# NABRI_EXE, when given, is the built program the ZIP was made from: a ZIP
# older than it is stale. The host needs the zh_CN.UTF-8 locale: Wine takes
# its code pages from the Unix locale and, without it, mangles every
# non-ASCII path.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/window-driver.sh"
[ $# -ge 3 ] || fail "usage: $0 ZIP VERSION SAVED_STATE_PROBE [SCREENSHOT_DIR] [NABRI_EXE]"
zip=$(absolute "$1")
version=$2
probe=$(absolute "$3")
[ -z "${4:-}" ] || mkdir -p "$4"
shots=${4:+$(absolute "$4")}
[ -f "$zip" ] || fail "$zip not found: make the packages first" \
    "(cmake --build --preset windows-release --target package; ./scripts/test.sh does)"
if [ -n "${5:-}" ] && [ "$5" -nt "$zip" ]; then
    fail "$zip is older than $5: make the packages again (cmake --build --preset windows-release --target package)"
fi
locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8' ||
    fail "the zh_CN.UTF-8 locale is not generated on this machine (./scripts/install-deps.sh does it)"

user=张伟
# Wine names the Windows user after $USER, and takes the system's language and
# code pages from the locale, when the prefix is made and at every start.
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 USER="$user" LOGNAME="$user"

note "a prefix for $user in zh_CN.UTF-8"
fresh_prefix nabri-zh
users=$box/prefix/drive_c/users
[ "$(ls "$users" | grep -vx Public)" = "$user" ] || fail "the prefix's users are: $(ls "$users")"
# Console programs write in the OEM code page, 936 (GBK) on a Chinese Windows.
appdata=$("$runner" start "$state" cmd.exe /c 'echo %APPDATA%' </dev/null 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r')
[ "$appdata" = "C:\\users\\$user\\AppData\\Roaming" ] || fail "%APPDATA% reads '$appdata' in code page 936"
roaming=$users/$user/AppData/Roaming
file=$roaming/morrowfen/Nabri/data/nabri.json

work="$users/$user/桌面/工作 文件夹"
mkdir -p "$work"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work"
exe=$(ls -d "$work"/*/bin/nabri.exe)
[ -f "$exe" ] || fail "no bin\\nabri.exe in $zip"
cd "$work"

start() {
    "$runner" start "$state" "$exe" </dev/null >"$scratch/out$1" 2>"$scratch/err$1" &
    pid=$!
    await_main_window "$scratch/err$1"
}

shot() { [ -z "$shots" ] || import -window "$1" "$shots/windows-zh_CN-$2.png"; }

note "first start, from $work"
# A list saved before, with a Chinese task (xdotool cannot type Chinese into Wine).
mkdir -p "$(dirname "$file")"
"$probe" seed "$file"
start 1
xdotool type --delay 60 "buy milk"
xdotool key Return
saved "task: buy milk"
grep -qxF "task: 每天跑步" "$scratch/shown" || fail "the Chinese task saved before is gone"
[ -d "$work/image" ] && [ -d "$work/sound" ] || fail "no image\\ and sound\\ in the working folder: $(ls "$work")"
shot "$window" main
close
printf 'the image dir is build complete!\nthe sound dir is build complete!\n' >"$scratch/expected"
tr -d '\r' <"$scratch/out1" | cmp -s - "$scratch/expected" || fail "console lines of the first start: $(cat "$scratch/out1")"
[ ! -s "$scratch/err1" ] || fail "the first start reported: $(cat "$scratch/err1")"

note "error texts"
# The list is a folder now: it cannot be read, and no save can replace it.
# The configuration has a value of the wrong type.
rm "$file"
mkdir "$file"
printf 'task_remind_sound_file = "提醒.mp3"\nfocus_time_as_secs = "半小时"\n' >"$roaming/nabri/config.toml"
start 2
xdotool type --delay 60 "bread"
xdotool key Return
# A failed save leaves the unsaved marker in the title, beside its notice.
marked() { case $(xdotool getwindowname "$window") in *'* - nabri v'*) return 0 ;; *) return 1 ;; esac; }
for _ in $(seq 50); do marked && break; sleep 0.2; done
marked || fail "no unsaved marker in the title after a failed save"
settled "$window"
shot "$window" save-problem
xdotool key --clearmodifiers alt+F4
# The write made on closing fails too, and a question asks whether to retry;
# Escape answers 仍然退出.
question=""
for _ in $(seq 40); do
    question=$(xdotool search --name '^Nabri待办清单$' 2>/dev/null | head -n 1) && [ -n "$question" ] && break
    sleep 0.5
done
[ -n "$question" ] || fail "no question after a failed write on closing"
settled "$question"
shot "$question" exit-question
xdotool windowfocus --sync "$question"
xdotool key Escape
ended

# One line each, all UTF-8 (text in code page 936 is not), with the path as
# the program sees it. The system's words for a file it may not open are
# Chinese ("拒绝访问。" on Windows, "访问被拒绝。" in Wine); the program's own
# and toml++'s are English.
windows_file="C:\\users\\$user\\AppData\\Roaming\\morrowfen\\Nabri\\data\\nabri.json"
python3 - "$scratch/err2" "$windows_file" <<'EOF' || fail "error texts: $(cat "$scratch/err2")"
import re, sys
raw = open(sys.argv[1], "rb").read()
try:
    text = raw.decode("utf-8")
except UnicodeDecodeError as e:
    sys.exit(f"not UTF-8: {e}: {raw!r}")
lines = text.replace("\r\n", "\n").splitlines()
path = re.escape(sys.argv[2])
expected = {
    "the unreadable list": rf"{path}: .*拒绝.* \(starting with an empty list; the file is set aside at the first save\)",
    "the bad config.toml": r"invalid type: string, expected a non-negative integer for key `focus_time_as_secs` \(line 2, column \d+\)",
    "the failed save": r"the last changes could not be saved: Is a directory",
}
missing = [what for what, pattern in expected.items() if not any(re.fullmatch(pattern, l) for l in lines)]
if missing:
    sys.exit("no line for " + ", ".join(missing))
EOF
cat "$scratch/err2"
note "all checks passed"
