#!/bin/sh
# The Windows installer under Wine, as a user meets it: a silent install into
# a fresh prefix on an X display of its own, the program started through its
# Start-menu shortcut (target and working folder as the shortcut records
# them), a typed task saved in the roaming folder, "开机时启动" ticked (the
# Run value names the installed program), the window closed, then a silent
# uninstall through the command registered for Settings -> Apps, after which
# nothing of the program is left in Program Files, the Start menu or the Run
# key, and the user's own data is still there. The portable ZIP must hold the
# very files the installer put in place.
#
# The installed program runs on what the installer deployed beside it alone:
# no Qt or MinGW directory is on Wine's DLL, plugin or QML paths.
#
#   nabri-installer.sh INSTALLER ZIP VERSION SAVED_STATE_PROBE [NABRI_EXE]
#
# NABRI_EXE, when given, is the built program the packages were made from:
# packages older than it are stale.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/window-driver.sh"
[ $# -ge 4 ] || fail "usage: $0 INSTALLER ZIP VERSION SAVED_STATE_PROBE [NABRI_EXE]"
installer=$(absolute "$1")
zip=$(absolute "$2")
version=$3
probe=$(absolute "$4")
for package in "$installer" "$zip"; do
    [ -f "$package" ] || fail "$package not found: make the packages first" \
        "(cmake --build --preset windows-release --target package; ./scripts/test.sh does)"
    if [ -n "${5:-}" ] && [ "$5" -nt "$package" ]; then
        fail "$package is older than $5: make the packages again" \
            "(cmake --build --preset windows-release --target package)"
    fi
done

WINE="${NABRI_WINE64:-/usr/lib/wine/wine64}"
WINESERVER="${NABRI_WINESERVER:-$(dirname "$WINE")/wineserver}"

fresh_prefix nabri-installer

# Wine in that prefix as the runner sets it up (quiet, no Mono or Gecko
# installer, no menu entries on this machine), but with nothing of the build
# on its paths: the installed program has to find everything beside itself.
unset WINEPATH QT_PLUGIN_PATH QML_IMPORT_PATH QML2_IMPORT_PATH QT_QPA_PLATFORM
export WINEPREFIX="$box/prefix" TMPDIR="$box/tmp" FONTCONFIG_FILE="$box/fonts.conf"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEARCH=win64
# Wine's Direct3D 11 shows only the clear colour (see the runner).
export QSG_RHI_BACKEND=opengl
wine() { "$WINE" "$@" </dev/null; }
# Through the prefix's dosdevices links, resolved.
unix_path() { readlink -m "$(wine winepath.exe -u "$1" 2>/dev/null)"; }

drive_c=$(readlink -f "$box/prefix/drive_c")
program_files=$drive_c/Program\ Files
roaming=$(unix_path "$(wine cmd.exe /c echo %APPDATA% | tr -d '\r')")
[ -d "$roaming" ] || fail "no roaming folder (%APPDATA%) in the fresh prefix"
menus="$roaming/Microsoft/Windows/Start Menu/Programs
$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nabri'
name="Nabri待办清单"

# Everything of the program in the Start menus and Program Files, one per line.
traces() {
    echo "$menus" | while read -r menu; do
        [ -d "$menu" ] && find "$menu" -name "*Nabri*"
    done
    find "$program_files" -maxdepth 1 -iname "*nabri*"
}

note "silent install"
wine "$installer" /S ||
    fail "the installer exited with status $?"
install_dir=$program_files/Nabri
[ -f "$install_dir/bin/nabri.exe" ] || fail "no bin\\nabri.exe in $install_dir"
[ -d "$roaming/morrowfen/Nabri" ] || fail "the installer did not create %APPDATA%\\morrowfen\\Nabri"

note "the ZIP holds the installed files"
(cd "$install_dir" && find . -type f ! -name Uninstall.exe | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/installed"
python3 - "$zip" >"$scratch/zipped" <<'EOF'
import sys, zipfile
names = [n.split("/", 1)[1] for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/")]
print("\n".join(sorted(names, key=lambda n: n.encode())))
EOF
diff "$scratch/installed" "$scratch/zipped" >&2 || fail "the ZIP and the installer carry different files"
# Qt loads its TLS backend as a plugin, so no import table names it: without
# it every https:// server would be out of reach.
grep -qxF plugins/tls/qschannelbackend.dll "$scratch/installed" ||
    fail "the packages carry no TLS backend (plugins/tls/qschannelbackend.dll)"
# Only what the program loads: no debug files, static libraries, type
# descriptions for tools, or test libraries.
if grep -E '\.(debug|a|qmltypes)$|Qt6Test|/tooling/' "$scratch/installed" >&2; then
    fail "the packages carry files the program never loads"
fi

note "the Start-menu shortcut"
shortcut=$(find "$roaming/Microsoft/Windows/Start Menu/Programs" -name "$name.lnk" | head -n 1)
[ -n "$shortcut" ] || fail "no '$name.lnk' in the user's Start menu"
python3 "$here/read-shortcut.py" "$shortcut" >"$scratch/shortcut" || fail "cannot read $shortcut"
target=$(sed -n 's/^target=//p' "$scratch/shortcut")
working=$(sed -n 's/^working_dir=//p' "$scratch/shortcut")
[ "$(unix_path "$target")" = "$install_dir/bin/nabri.exe" ] ||
    fail "the shortcut starts '$target', not the installed bin\\nabri.exe"
[ "$(unix_path "$working")" = "$roaming/morrowfen/Nabri" ] ||
    fail "the shortcut's working folder is '$working', not %APPDATA%\\morrowfen\\Nabri"

note "start through the shortcut"
# As Explorer does: the shell opens the shortcut, which sets the working
# folder. (Under Wine `start /wait` does not wait for a shortcut's program, so
# the program is followed through its window's process.)
mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"
wine start /unix "$shortcut" >"$scratch/console" 2>&1 || fail "start: $(cat "$scratch/console")"
window=""
for _ in $(seq 120); do
    window=$(xdotool search --name "nabri v$version" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.5
done
[ -n "$window" ] || fail "no window within 60 s"
program=$(xdotool getwindowpid "$window") || fail "the window names no process"
shown=$(xdotool getwindowname "$window")
[ "$shown" = "$name - nabri v$version" ] || fail "window title '$shown'"
# Until the (empty) list is loaded, typing would go to the loading screen.
await_main_screen "$window"
xdotool windowfocus --sync "$window"
xdotool type --delay 60 "buy milk"
xdotool key Return
file=$roaming/morrowfen/Nabri/data/nabri.json
for _ in $(seq 60); do
    [ -f "$file" ] && "$probe" show "$file" 2>/dev/null | grep -qxF "task: buy milk" && break
    sleep 0.5
done
"$probe" show "$file" | grep -qxF "task: buy milk" || fail "the typed task never reached $file"
[ -d "$roaming/morrowfen/Nabri/image" ] && [ -d "$roaming/morrowfen/Nabri/sound" ] ||
    fail "no image\\ and sound\\ in the shortcut's working folder"
[ -z "$(ls -A "$scratch/elsewhere")" ] || fail "the program wrote into the folder it was started from"

note "开机时启动, from the installed program"
to_start_with_computer
xdotool key space
for _ in $(seq 40); do run_value >/dev/null && break; sleep 0.25; done
[ "$(run_value)" = "\"$(wine winepath.exe -w "$install_dir/bin/nabri.exe" 2>/dev/null | tr -d '\r')\" --minimized" ] ||
    fail "the Run value is '$(run_value)', not the installed nabri.exe with --minimized"

note "close"
close_window
for _ in $(seq 40); do kill -0 "$program" 2>/dev/null || break; sleep 0.5; done
kill -0 "$program" 2>/dev/null && fail "nabri.exe did not end within 20 s after its window closed"
"$probe" show "$file" | grep -qxF "task: buy milk" || fail "the task is gone after closing"

note "silent uninstall"
wine reg.exe query "$uninstall_key" /v UninstallString >"$scratch/registered" 2>&1 ||
    fail "no uninstall entry $uninstall_key: $(cat "$scratch/registered")"
uninstaller=$(sed -n 's/.*UninstallString[[:space:]]*REG_SZ[[:space:]]*//p' "$scratch/registered" | tr -d '\r"')
[ "$(unix_path "$uninstaller")" = "$install_dir/Uninstall.exe" ] ||
    fail "the registered uninstaller is '$uninstaller'"
# The uninstaller copies itself to the temporary folder, starts that copy and
# returns; the copy removes the installation, its own first file included.
wine "$uninstaller" /S || fail "the uninstaller exited with status $?"
for _ in $(seq 120); do
    [ -z "$(traces)" ] && break
    sleep 0.5
done
left=$(traces)
[ -z "$left" ] || fail "left after uninstalling: $left"
wine reg.exe query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is still registered"
run_value >/dev/null && fail "the uninstaller left the Run value: $(run_value)"
# The user's list stays, as uninstallers on Windows leave the user's files.
"$probe" show "$file" | grep -qxF "task: buy milk" || fail "the uninstaller took the user's data"
note "all checks passed"
