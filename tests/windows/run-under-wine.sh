#!/bin/sh
# Runs cross-built Windows test programs under Wine, headless, in a
# throwaway Wine prefix.
#
#   run-under-wine.sh setup STATE          create a prefix, record its path in STATE
#   run-under-wine.sh run STATE EXE [ARG]  run EXE in the recorded prefix (or in a
#                                          private one when STATE, e.g. -, names none), from
#                                          a fresh working directory; exit with EXE's code
#   run-under-wine.sh cleanup STATE        stop the prefix's server and delete it
set -eu

WINE="${NABRI_WINE64:-/usr/lib/wine/wine64}"
WINESERVER="${NABRI_WINESERVER:-$(dirname "$WINE")/wineserver}"

# No window may open (no X or Wayland display, no Mono or Gecko installer),
# and nothing lands outside the prefix (no menu entries in the home folder).
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64

die() { echo "run-under-wine: $*" >&2; exit 1; }

[ -x "$WINE" ] || die "no Wine at $WINE (install wine64)"

# Each prefix lives in a directory of its own (the "box"), together with the
# Unix temporary directory its server uses, so deleting the box leaves
# nothing behind in /tmp.
in_box() {
    box="$1"
    shift
    WINEPREFIX="$box/prefix" TMPDIR="$box/tmp" "$@"
}

make_box() {
    box=$(mktemp -d "${TMPDIR:-/tmp}/nabri-wine.XXXXXX")
    mkdir "$box/prefix" "$box/tmp"
    # The server (and Wine's own services, started by the first program) stay
    # up between the programs of one run, so only the first start pays for
    # them; the server goes by itself a minute after the last program if
    # cleanup never comes. None of them may hold the caller's output open.
    if ! in_box "$box" "$WINESERVER" -p60 </dev/null >/dev/null 2>&1; then
        rm -rf "$box"
        die "could not start $WINESERVER"
    fi
    # The first start builds the prefix (registry, C:\users\...); its chatter
    # about the missing 32-bit half is expected.
    in_box "$box" "$WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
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
    box=$(cat "$1")
    [ -n "$box" ] && [ -d "$box/prefix/drive_c/windows/system32" ] || return 1
    echo "$box"
}

command="${1:-}"
state="${2:-}"
[ -n "$state" ] || die "usage: $0 setup|run|cleanup STATE [EXE ARGS...]"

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
run)
    shift 2
    [ $# -ge 1 ] || die "run: no program given"
    exe="$1"
    shift
    [ -f "$exe" ] || die "$exe not found: build the Windows lane first (./scripts/test.sh does)"
    exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
    private=""
    if ! box=$(recorded_box "$state"); then
        box=$(make_box)
        private="$box"
    fi
    workdir=$(mktemp -d "${TMPDIR:-/tmp}/nabri-wine-cwd.XXXXXX")
    # The output goes through a file: a Wine process that outlives the
    # program would otherwise keep the caller's pipe open.
    output="$workdir.out"
    status=0
    (cd "$workdir" && export NABRI_WINE_START_DIR="$workdir" &&
        in_box "$box" "$WINE" "$exe" "$@" </dev/null >"$output" 2>&1) || status=$?
    cat "$output"
    rm -rf "$workdir" "$output"
    if [ -n "$private" ]; then drop_box "$private"; fi
    exit "$status"
    ;;
*)
    die "unknown command '$command'"
    ;;
esac
