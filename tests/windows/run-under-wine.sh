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

# No window may open: no X or Wayland display, no Mono or Gecko installer.
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

die() { echo "run-under-wine: $*" >&2; exit 1; }

[ -x "$WINE" ] || die "no Wine at $WINE (install wine64)"

make_prefix() {
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/nabri-wine.XXXXXX")
    # The server (and Wine's own services, started by the first program) stay
    # up between the programs of one run, so only the first start pays for
    # them; the server goes by itself a minute after the last program if
    # cleanup never comes. None of them may hold the caller's output open.
    WINEPREFIX="$prefix" "$WINESERVER" -p60 </dev/null >/dev/null 2>&1
    # The first start builds the prefix (registry, C:\users\...); its chatter
    # about the missing 32-bit half is expected.
    WINEPREFIX="$prefix" "$WINE" wineboot -i </dev/null >/dev/null 2>&1 || true
    if [ ! -d "$prefix/drive_c/windows/system32" ]; then
        drop_prefix "$prefix"
        die "wineboot did not create a prefix in $prefix"
    fi
    echo "$prefix"
}

drop_prefix() {
    WINEPREFIX="$1" "$WINESERVER" -k 2>/dev/null || true
    rm -rf "$1"
}

usable_prefix() {
    [ -f "$1" ] || return 1
    prefix=$(cat "$1")
    [ -n "$prefix" ] && [ -d "$prefix/drive_c/windows/system32" ] || return 1
    echo "$prefix"
}

command="${1:-}"
state="${2:-}"
[ -n "$state" ] || die "usage: $0 setup|run|cleanup STATE [EXE ARGS...]"

case "$command" in
setup)
    if old=$(usable_prefix "$state"); then drop_prefix "$old"; fi
    make_prefix >"$state"
    ;;
cleanup)
    if old=$(usable_prefix "$state"); then drop_prefix "$old"; fi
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
    if ! prefix=$(usable_prefix "$state"); then
        prefix=$(make_prefix)
        private="$prefix"
    fi
    workdir=$(mktemp -d "${TMPDIR:-/tmp}/nabri-wine-cwd.XXXXXX")
    # The output goes through a file: a Wine process that outlives the
    # program would otherwise keep the caller's pipe open.
    output="$workdir.out"
    status=0
    (cd "$workdir" && NABRI_WINE_START_DIR="$workdir" WINEPREFIX="$prefix" \
        exec "$WINE" "$exe" "$@" </dev/null >"$output" 2>&1) || status=$?
    cat "$output"
    rm -rf "$workdir" "$output"
    if [ -n "$private" ]; then drop_prefix "$private"; fi
    exit "$status"
    ;;
*)
    die "unknown command '$command'"
    ;;
esac
