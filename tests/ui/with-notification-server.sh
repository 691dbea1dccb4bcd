#!/bin/sh
# Runs a program in a D-Bus session of its own (with a home and XDG folders of
# its own, and no keyring), with python3-dbusmock's notification_daemon on the
# bus recording every call made to it:
#
#   with-notification-server.sh present PROGRAM [ARG...]
#
# The bus starts no service on demand: only what is started here answers.
set -eu

die() { echo "with-notification-server: $*" >&2; exit 1; }
[ $# -ge 2 ] && [ "$1" = present ] || die "usage: $0 present PROGRAM [ARG...]"
mode=$1
shift

if [ -z "${NABRI_IN_PRIVATE_SESSION:-}" ]; then
    here=$(cd "$(dirname "$0")" && pwd)
    exec "$here/../platform/with-secret-service.sh" absent "$here/with-notification-server.sh" "$mode" "$@"
fi

# Inside the session: the server ends with the session.
log=$(mktemp "${TMPDIR:-/tmp}/nabri-notification-server.XXXXXX")
# Debian's own python3, which has python3-dbusmock, whatever python3 comes first on PATH.
/usr/bin/python3 -m dbusmock --template notification_daemon >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$log"' EXIT
trap 'exit 1' INT TERM
. "$(dirname "$0")/../platform/bus-name.sh"
wait_for_bus_name org.freedesktop.Notifications "$server" ||
    die "the notification server did not take its name: $(cat "$log")"
status=0
NABRI_TEST_NOTIFICATION_SERVER=$mode "$@" || status=$?
exit "$status"
