#!/bin/sh
# Builds the Debian package of this build tree with CPack, unpacks it with
# dpkg-deb -x into a scratch root and starts the unpacked program there, under
# the offscreen platform, with a clean environment, fresh data folders and an
# empty working folder. It must stay up and print nothing but the two lines of
# a first start. Every QML module the program imports (and those import in
# turn), and every QML plugin it loads, must come from a package that the
# package depends on.
# Usage: deb_package_test.sh BUILD_DIR QT_QML_DIR QML_SOURCE_DIR
set -eu
build=$1
qt_qml=$2
qml_sources=$3

work=$(mktemp -d)
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

# The package.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack -G DEB failed"
fi
set -- "$work"/out/nabri_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one nabri_*.deb, found: $*"
deb=$1
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# dpkg-shlibdeps ran: the Qt libraries the program links are there.
echo "$depends" | grep -q 'libqt6quick6' || fail "no shared-library dependencies (dpkg-shlibdeps)"

# Says: is Debian package $1 among the Depends?
depended_on() {
    case ", $depends," in
        *", $1,"* | *", $1 "*) return 0 ;;
        *) return 1 ;;
    esac
}

# The QML modules imported, followed through their qmldir files. Nabri, the
# program's own module, is compiled into it.
missing=""
seen=""
modules=$(sed -n 's/^import  *\([A-Za-z][A-Za-z0-9.]*\).*/\1/p' $(find "$qml_sources" -name '*.qml') | sort -u)
while [ -n "$modules" ]; do
    next=""
    for module in $modules; do
        case " $seen " in *" $module "*) continue ;; esac
        seen="$seen $module"
        [ "$module" = Nabri ] && continue
        qmldir="$qt_qml/$(echo "$module" | tr . /)/qmldir"
        [ -f "$qmldir" ] || fail "QML module $module is not installed on this machine"
        package=$(dpkg -S "$qmldir" | cut -d: -f1)
        echo "imports $module ($package)"
        depended_on "$package" || missing="$missing $package"
        next="$next $(sed -n 's/^\(optional  *\)\{0,1\}\(import\|depends\)  *\([A-Za-z][A-Za-z0-9.]*\).*/\3/p' "$qmldir")"
    done
    modules=$next
done
[ -z "$missing" ] || fail "QML module packages not in Depends:$missing"

# Its files, unpacked.
root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/nabri \
    usr/share/applications/com.morrowfen.Nabri.desktop \
    usr/share/metainfo/com.morrowfen.Nabri.metainfo.xml \
    usr/share/icons/hicolor/16x16/apps/com.morrowfen.Nabri.png \
    usr/share/icons/hicolor/256x256/apps/com.morrowfen.Nabri.png; do
    [ -f "$root/$file" ] || fail "the package lacks /$file"
done

# The unpacked program, started as from a desktop: nothing of this build's
# environment (no QML or plugin paths), a UTF-8 locale, fresh folders.
# ~/.local/share exists in every desktop account.
mkdir -p "$work/home/.local/share" "$work/cwd" "$work/runtime"
chmod 700 "$work/runtime"
cd "$work/cwd"
env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software ASAN_OPTIONS=detect_leaks=0 \
    "$root/usr/bin/nabri" >"$work/stdout" 2>"$work/stderr" &
pid=$!

# Fails with what the program printed when it is no longer running.
still_running() {
    kill -0 "$pid" 2>/dev/null && return 0
    status=0
    wait "$pid" || status=$?
    pid=""
    echo "--- stdout"; cat "$work/stdout"; echo "--- stderr"; cat "$work/stderr"
    fail "the program ended on its own (status $status)"
}

# Up means the window's QML is loaded (the Controls plugin is mapped) and the
# directories announced: main() builds the window before it prepares them. A
# busy machine may take long; the deadline only keeps a hang from lasting.
deadline=$(($(date +%s) + 120))
until grep -q "$qt_qml/QtQuick/Controls" "/proc/$pid/maps" 2>/dev/null &&
    grep -qF 'the sound dir is build complete!' "$work/stdout"; do
    still_running
    [ "$(date +%s)" -lt "$deadline" ] || fail "the window was not up within 120 s"
    sleep 0.2
done
still_running

# Every QML plugin it loaded belongs to a package named in Depends.
for plugin in $(grep -o "$qt_qml/[^ ]*\.so" "/proc/$pid/maps" | sort -u); do
    package=$(dpkg -S "$plugin" | cut -d: -f1)
    echo "loaded $plugin ($package)"
    depended_on "$package" || missing="$missing $package"
done
[ -z "$missing" ] || fail "QML module packages not in Depends:$missing"
grep -q "$qt_qml/QtQuick/Controls" "/proc/$pid/maps" || fail "no Qt Quick Controls plugin loaded: did the window come up?"

still_running
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

[ -s "$work/stderr" ] && { echo "--- stderr"; cat "$work/stderr"; fail "the program wrote to stderr"; }
printf 'the image dir is build complete!\nthe sound dir is build complete!\n' >"$work/expected"
if ! cmp -s "$work/expected" "$work/stdout"; then
    echo "--- stdout"; cat "$work/stdout"
    fail "stdout is not just the two directory lines of a first start"
fi
[ -d "$work/cwd/image" ] && [ -d "$work/cwd/sound" ] || fail "no image/ and sound/ in the working folder"
echo "ok: $(basename "$deb")"
