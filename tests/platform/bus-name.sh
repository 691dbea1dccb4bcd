# Sourced by the scripts that start a service on a private session bus.
#
#   wait_for_bus_name NAME [PID]
#
# Returns once NAME has an owner on the session bus; fails after 10 s, or as
# soon as the process PID (the service, when given) has ended.
wait_for_bus_name() {
    for _ in $(seq 100); do
        if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'; then
            return 0
        fi
        if [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null; then return 1; fi
        sleep 0.1
    done
    return 1
}
