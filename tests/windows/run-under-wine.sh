#!/bin/sh
# Runs cross-built Windows programs under Wine in a throwaway Wine prefix.
#
#   run-under-wine.sh setup STATE          create a prefix, record its path in STATE
#   run-under-wine.sh run STATE EXE [ARG]  run EXE headless in the recorded prefix (or in a
#                                          private one when STATE, e.g. -, names none), from
#                                          a fresh working directory; exit with EXE's code
#   run-under-wine.sh gui STATE EXE [ARG]  the same on an X display of its own (xvfb-run -a),
#                                          with Qt's windows platform and its OpenGL renderer;
#                                          with a STATE from display-setup, on that display
#                                          and in that prefix
#   run-under-wine.sh qtest STATE EXE [ARG]  gui, for a QtTest program (see run_program)
#   run-under-wine.sh start STATE EXE [ARG]  for drivers that start and stop a program
#                                          themselves: EXE in the recorded prefix, from the
#                                          caller's directory, on the caller's display,
#                                          as this very process
#   run-under-wine.sh cleanup STATE        stop the prefix's server and delete it
#   run-under-wine.sh display-setup STATE  start an X display of its own and make a prefix on it,
#                                          recording both in STATE, for the gui and qtest
#                                          programs of one run to share
#   run-under-wine.sh display-cleanup STATE  delete that prefix and stop that display
#
# Environment: NABRI_WINE_QT_DIR, a Windows Qt (bin/, plugins/, qml/) whose
# DLLs, plugins and QML modules the programs load. MinGW's runtime DLLs are
# always on the DLL search path (the lane links them dynamically).
set -eu

WINE="${NABRI_WINE64:-/usr/lib/wine/wine64}"
WINESERVER="${NABRI_WINESERVER:-$(dirname "$WINE")/wineserver}"
MINGW_CXX="${NABRI_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
SELF=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

# Nothing lands outside the prefix (no menu entries in the home folder), no
# Mono or Gecko installer runs, and no window opens unless asked for.
export WINEDEBUG="${WINEDEBUG:--all}"  # quiet unless asked
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64

die() { echo "run-under-wine: $*" >&2; exit 1; }

[ -x "$WINE" ] || die "no Wine at $WINE (install wine64)"

# Windows paths (drive Z: is the Unix root) for the DLL search path.
winpath="Z:$(dirname "$("$MINGW_CXX" -print-libgcc-file-name)");Z:/usr/x86_64-w64-mingw32/lib"
if [ -n "${NABRI_WINE_QT_DIR:-}" ]; then
    [ -d "$NABRI_WINE_QT_DIR/bin" ] || die "no Qt at $NABRI_WINE_QT_DIR"
    winpath="Z:$NABRI_WINE_QT_DIR/bin;$winpath"
    # Wine passes no QT_ variable on to Windows programs (so no QT_PLUGIN_PATH):
    # Qt finds its plugins beside its DLLs, in the tree's own plugins/.
    export QML_IMPORT_PATH="Z:$NABRI_WINE_QT_DIR/qml"
fi
export WINEPATH="$winpath"

# Each prefix lives in a directory of its own (the "box"), together with the
# Unix temporary directory its server uses and the fonts it sees, so deleting
# the box leaves nothing behind in /tmp.
in_box() {
    box="$1"
    shift
    WINEPREFIX="$box/prefix" TMPDIR="$box/tmp" FONTCONFIG_FILE="$box/fonts.conf" "$@"
}

# Wine takes the system's fonts from fontconfig's directories. Colour bitmap
# fonts (Noto Color Emoji) are left out: Wine's GDI gives them no outline
# metrics, and Qt's GDI font engine then reads uninitialised memory and
# crashes. Windows' own emoji font has outlines.
make_fonts() {
    mkdir "$1/fonts"
    n=0
    fc-list --format '%{file}\t%{color}\n' 2>/dev/null | while IFS="$(printf '\t')" read -r file colour; do
        [ "$colour" = True ] && continue
        n=$((n + 1))
        ln -s "$file" "$1/fonts/$n-$(basename "$file")"
    done
    printf '<?xml version="1.0"?>\n<fontconfig>\n  <dir>%s</dir>\n  <cachedir>%s</cachedir>\n</fontconfig>\n' \
        "$1/fonts" "$1/tmp/fontconfig" >"$1/fonts.conf"
}

make_box() {
    box=$(mktemp -d "${TMPDIR:-/tmp}/nabri-wine.XXXXXX")
    mkdir "$box/prefix" "$box/tmp"
    make_fonts "$box"
    # The server (and Wine's own services, started by the first program) stay
    # up between the programs of one run, so only the first start pays for
    # them; the server goes by itself a minute after the last program if
    # cleanup never comes. None of them may hold the caller's output open.
    if ! in_box "$box" "$WINESERVER" -p60 </dev/null >/dev/null 2>&1; then
        rm -rf "$box"
        die "could not start $WINESERVER"
    fi
    # The first start builds the prefix (registry, C:\users\...); its chatter
    # about the missing 32-bit half is expected. Wine's desktop process starts
    # here and keeps the display it finds: none, unless the caller's display is
    # a throwaway one of its own.
    (
        [ -n "${NABRI_OWN_DISPLAY:-}" ] || unset DISPLAY WAYLAND_DISPLAY
        in_box "$box" "$WINE" wineboot -i </dev/null >/dev/null 2>&1
    ) || true
    if [ ! -d "$box/prefix/drive_c/windows/system32" ]; then
        drop_box "$box"
        die "wineboot did not create a prefix in $box/prefix"
    fi
    echo "$box"
}

drop_box() {
    in_box "$1" "$WINESERVER" -k 2>/dev/null || true
    in_box "$1" "$WINESERVER" -w 2>/dev/null || true
    rm -rf "$1"
}

recorded_box() {
    [ -f "$1" ] || return 1
    box=$(sed -n 1p "$1")
    [ -n "$box" ] && [ -d "$box/prefix/drive_c/windows/system32" ] || return 1
    echo "$box"
}

# True when the QtTest log in $output says every test class it started finished.
log_complete() {
    started=$(grep -c '^\*\*\*\*\*\*\*\*\* Start testing' "$output" || true)
    finished=$(grep -c '^\*\*\*\*\*\*\*\*\* Finished testing' "$output" || true)
    [ "$finished" -ge 1 ] && [ "$finished" -eq "$started" ]
}

# Runs the program in the box from $workdir, output to $output. A QtTest
# program writes its log to the debugger channel when no console is attached,
# so it is told to log to the pipe its output goes to (a file would be
# truncated by each test class; /dev/stderr would be the Wine server's). It
# may take until its log says every test class finished and at most 5 s more:
# a program whose MinGW C++ runtime hangs while its DLLs unload (nabri.exe
# itself ends before that) is stopped and judged by its log.
run_program() {
    status=0
    if [ -z "${NABRI_WINE_QTEST:-}" ]; then
        (cd "$workdir" && in_box "$box" "$WINE" "$exe" "$@" </dev/null >"$output" 2>&1) || status=$?
        return 0
    fi
    mkfifo "$workdir.pipe"
    cat "$workdir.pipe" >"$output" &
    reader=$!
    (cd "$workdir" && exec env WINEPREFIX="$box/prefix" TMPDIR="$box/tmp" FONTCONFIG_FILE="$box/fonts.conf" \
        "$WINE" "$exe" -o "$workdir.pipe,txt" "$@" </dev/null >"$workdir.pipe" 2>&1) &
    pid=$!
    grace=0  # polls of 0.2 s since the log was whole: 25 make the 5 s
    while kill -0 "$pid" 2>/dev/null; do
        if log_complete; then
            grace=$((grace + 1))
            if [ "$grace" -gt 25 ]; then
                kill "$pid" 2>/dev/null || true
                break
            fi
        fi
        sleep 0.2
    done
    wait "$pid" || status=$?
    # A Wine process the program started (explorer.exe) may hold the pipe:
    # the reader is waited for until the log is whole, at most 5 s.
    for _ in $(seq 25); do
        kill -0 "$reader" 2>/dev/null || break
        log_complete && break
        sleep 0.2
    done
    kill "$reader" 2>/dev/null || true
    wait "$reader" 2>/dev/null || true
    rm -f "$workdir.pipe"
    if [ "$grace" -gt 25 ]; then
        echo "run-under-wine: $(basename "$exe") finished its tests but did not exit within 5 s; stopped" >>"$output"
        status=0
        if grep -q '^FAIL!' "$output" || grep '^Totals:' "$output" | grep -qv ' 0 failed'; then status=1; fi
    fi
}

command="${1:-}"
state="${2:-}"
[ -n "$state" ] || die "usage: $0 setup|run|gui|qtest|start|cleanup STATE [EXE ARGS...]"

case "$command" in
setup)
    if old=$(recorded_box "$state"); then drop_box "$old"; fi
    make_box >"$state"
    ;;
cleanup)
    # Whatever setup recorded goes, even a prefix that never came up whole.
    if [ -f "$state" ] && old=$(cat "$state") && [ -d "$old" ]; then drop_box "$old"; fi
    rm -f "$state"
    ;;
display-setup)
    if [ -f "$state" ]; then "$SELF" display-cleanup "$state"; fi
    # A free display number: no lock file and no socket.
    n=90
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    [ -e "/tmp/.X11-unix/X$n" ] || { kill "$xvfb" 2>/dev/null; die "Xvfb :$n did not start"; }
    box=$(DISPLAY=":$n" NABRI_OWN_DISPLAY=1 make_box) || { kill "$xvfb"; exit 1; }
    # This display has no window manager. Wine hands its windows to one by
    # default and then waits up to 2 s, each time a window is shown or hidden,
    # for the manager's answer that never comes; the test programs open a
    # window per case. Unmanaged, Wine places them (and draws their frames)
    # itself, at once; the tests work in the client area.
    in_box "$box" env DISPLAY=":$n" "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
        </dev/null >/dev/null 2>&1 || { drop_box "$box"; kill "$xvfb"; die "could not configure the prefix in $box"; }
    printf '%s\n:%s\n%s\n' "$box" "$n" "$xvfb" >"$state"
    ;;
display-cleanup)
    if [ -f "$state" ]; then
        box=$(sed -n 1p "$state")
        xvfb=$(sed -n 3p "$state")
        [ -n "$box" ] && [ -d "$box" ] && drop_box "$box"
        [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    fi
    rm -f "$state"
    ;;
gui | qtest)
    # A display of its own, then the same as run. Qt Quick draws through Wine's
    # OpenGL (GLX, Mesa): Wine's Direct3D 11 and Qt's software renderer show
    # only the clear colour. The basic render loop, because Qt's render thread
    # under Wine's OpenGL hangs programs at exit more often.
    # QT_QPA_PLATFORM only tells `run` to keep the display: Windows programs
    # do not see it, and the windows platform is their default.
    export QT_QPA_PLATFORM=windows QSG_RHI_BACKEND=opengl QSG_RENDER_LOOP="${QSG_RENDER_LOOP:-basic}"
    [ "$command" = qtest ] && export NABRI_WINE_QTEST=1
    # The prefix is made on that display, so Wine's desktop process has one.
    export NABRI_OWN_DISPLAY=1
    shift
    if [ -f "$state" ] && display=$(sed -n 2p "$state") && [ -n "$display" ]; then
        export DISPLAY="$display"
        exec "$SELF" run "$@"
    fi
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$SELF" run "$@"
    ;;
start)
    shift 2
    [ $# -ge 1 ] || die "start: no program given"
    box=$(recorded_box "$state") || die "start: no prefix recorded in $state"
    export QSG_RHI_BACKEND=opengl
    exec env WINEPREFIX="$box/prefix" TMPDIR="$box/tmp" FONTCONFIG_FILE="$box/fonts.conf" "$WINE" "$@"
    ;;
run)
    shift 2
    [ $# -ge 1 ] || die "run: no program given"
    exe="$1"
    shift
    [ -f "$exe" ] || die "$exe not found: build the Windows lane first (./scripts/test.sh does)"
    exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
    if [ -z "${QT_QPA_PLATFORM:-}" ]; then unset DISPLAY WAYLAND_DISPLAY; fi
    private=""
    if ! box=$(recorded_box "$state"); then
        box=$(make_box)
        private="$box"
    fi
    workdir=$(mktemp -d "${TMPDIR:-/tmp}/nabri-wine-cwd.XXXXXX")
    export NABRI_WINE_START_DIR="$workdir"
    # Tests that must touch the user's own folders (there is no other roaming
    # folder on Windows) may: this profile is thrown away.
    export NABRI_THROWAWAY_PROFILE=1
    # The output goes through a file: a Wine process that outlives the
    # program would otherwise keep the caller's pipe open.
    output="$workdir.out"
    run_program "$@"
    cat "$output"
    rm -rf "$workdir" "$output"
    if [ -n "$private" ]; then drop_box "$private"; fi
    exit "$status"
    ;;
*)
    die "unknown command '$command'"
    ;;
esac
