#!/bin/sh
# Runs a program in a D-Bus session of its own, with a home and XDG folders
# of its own, so it never meets the keyring of whoever runs it.
#
#   with-secret-service.sh present PROGRAM [ARG...]  with gnome-keyring's Secret
#                                                    Service running, its login
#                                                    keyring made and unlocked
#   with-secret-service.sh locked PROGRAM [ARG...]   with the Secret Service running but no
#                                                    keyring to store in, and no display
#                                                    to ask for one on
#   with-secret-service.sh absent PROGRAM [ARG...]   with no Secret Service on the bus
#
# The bus starts no service on demand (the system's session configuration
# would start gnome-keyring for the first call): only what is started here runs.
set -eu

die() { echo "with-secret-service: $*" >&2; exit 1; }
[ $# -ge 2 ] || die "usage: $0 present|absent PROGRAM [ARG...]"
mode=$1
shift
case "$mode" in present | locked | absent) ;; *) die "mode '$mode' is none of present, locked, absent" ;; esac

if [ -z "${NABRI_IN_PRIVATE_SESSION:-}" ]; then
    command -v dbus-run-session >/dev/null || die "no dbus-run-session (install dbus)"
    box=$(mktemp -d "${TMPDIR:-/tmp}/nabri-keyring.XXXXXX")
    trap 'rm -rf "$box"' EXIT INT TERM
    mkdir -m 700 "$box/home" "$box/data" "$box/config" "$box/cache" "$box/runtime"
    cat >"$box/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$box/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    # Without a display, GLib would try to start a bus of its own through X11.
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
        HOME="$box/home" XDG_DATA_HOME="$box/data" XDG_CONFIG_HOME="$box/config" \
        XDG_CACHE_HOME="$box/cache" XDG_RUNTIME_DIR="$box/runtime" NABRI_IN_PRIVATE_SESSION=1 \
        dbus-run-session --config-file="$box/bus.conf" -- "$0" "$mode" "$@" 2>&1 || status=$?
    exit "$status"
fi

# Inside the session. The bus ends with dbus-run-session, and the keyring
# daemon with it.
case "$mode" in
present)
    command -v gnome-keyring-daemon >/dev/null || die "no gnome-keyring-daemon (install gnome-keyring)"
    # --unlock reads the login keyring's password from standard input and
    # makes that keyring (the default collection) when there is none.
    printf 'test keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null ||
        die "gnome-keyring-daemon did not start"
    ;;
locked)
    command -v gnome-keyring-daemon >/dev/null || die "no gnome-keyring-daemon (install gnome-keyring)"
    gnome-keyring-daemon --start --components=secrets >/dev/null </dev/null ||
        die "gnome-keyring-daemon did not start"
    ;;
esac
# The daemon answers its starter before it has taken its name on the bus.
if [ "$mode" != absent ]; then
    . "$(dirname "$0")/bus-name.sh"
    wait_for_bus_name org.freedesktop.secrets || die "the keyring daemon did not take its name within 10 s"
fi
NABRI_TEST_SECRET_SERVICE=$mode exec "$@"
