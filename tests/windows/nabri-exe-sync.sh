#!/bin/sh
# The real nabri.exe under Wine syncing with a Radicale on this machine over
# HTTPS, connected through its own window as a person would: the address,
# user name and password typed into the 同步 section, 连接, the server's own
# certificate trusted after its fingerprint is shown (Windows' TLS, Schannel,
# which Wine carries out with GnuTLS), and the list picked. Then the list's
# tasks are on the server, a task another client put there comes into
# nabri.json, the password is in Wine's Credential Manager and in no file,
# and a restart syncs again, both ways, without being given the password.
#
#   nabri-exe-sync.sh NABRI_EXE CREDENTIAL_PROBE_EXE SAVED_STATE_PROBE SERVER_SCRIPT
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/window-driver.sh"
exe=$(absolute "$1")
credential_probe=$(absolute "$2")
probe=$(absolute "$3")
server_script=$(absolute "$4")
version=${NABRI_VERSION:?the program version, from CMake}

# The server, started first: it makes its certificate while Wine makes the
# prefix. It runs until this script lets go of its standard input. The
# password is made here and goes on no command line: the server reads it
# from its environment, curl from its standard input, the window from the
# keyboard.
user=nabri
password="Nb$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')"
server_files=$(mktemp -d "${TMPDIR:-/tmp}/nabri-sync-server.XXXXXX")
server=""
holder=""
on_exit='[ -z "$holder" ] || kill "$holder" 2>/dev/null; [ -z "$server" ] || wait "$server" 2>/dev/null; rm -rf "$server_files"'
trap 'eval "$on_exit"' EXIT
trap 'exit 1' INT TERM
mkfifo "$server_files/input"
NABRI_TEST_PASSWORD=$password python3 "$server_script" radicale --https --user "$user" \
    --dir "$server_files/radicale" --port-file "$server_files/server.json" \
    <"$server_files/input" >"$server_files/out" 2>"$server_files/err" &
server=$!
# Held open by a process of its own: Wine's processes, started from here,
# would inherit a descriptor of this script's and keep the server up. Ten
# minutes at most, should this script be killed before it lets go.
sleep 600 >"$server_files/input" &
holder=$!

fresh_prefix nabri-sync
roaming=$(ls -d "$box"/prefix/drive_c/users/*/AppData/Roaming | grep -v /Public/ | head -n 1)
[ -d "$roaming" ] || fail "no roaming folder in the fresh prefix"
data=$roaming/morrowfen/Nabri/data
file=$data/nabri.json
mkdir -p "$data"
# Five tasks, Chinese and Latin, ticked and not, on several schedules; theme 0
# (浅色), whose colours the waits below look for.
"$probe" sample "$file" 0

note "Radicale over HTTPS"
for _ in $(seq 120); do
    [ -s "$server_files/server.json" ] && break
    kill -0 "$server" 2>/dev/null || fail "the server did not start: $(cat "$server_files/err")"
    sleep 0.5
done
[ -s "$server_files/server.json" ] || fail "the server did not answer within 60 s"
field() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$server_files/server.json" "$1"; }
address=$(field url)
collection=$(field collection)
fingerprint=$(field fingerprint)
origin=${address%/}

# A request to the server as another client makes it.
#   dav METHOD URL [CURL OPTION...]
dav() {
    method=$1
    url=$2
    shift 2
    printf 'user = "%s:%s"\n' "$user" "$password" |
        curl --silent --show-error --insecure --config - --request "$method" "$@" "$url"
}

# The list's tasks as the server gives them (every VTODO with its text, its
# lines unfolded), in $scratch/server-tasks.
server_tasks() {
    dav REPORT "$collection" --header 'Depth: 1' --header 'Content-Type: application/xml; charset=utf-8' \
        --data '<?xml version="1.0" encoding="utf-8"?>
<C:calendar-query xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">
  <D:prop><D:getetag/><C:calendar-data/></D:prop>
  <C:filter><C:comp-filter name="VCALENDAR"><C:comp-filter name="VTODO"/></C:comp-filter></C:filter>
</C:calendar-query>' | perl -0pe 's/\r\n[ \t]//g; s/\r//g' >"$scratch/server-tasks"
}

# Puts a task on the server as another app would, under a name of its own.
#   put_task NAME SUMMARY
put_task() {
    printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another app//EN\r\nBEGIN:VTODO\r\nUID:%s\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:%s\r\nEND:VTODO\r\nEND:VCALENDAR\r\n' \
        "$1" "$2" >"$scratch/put.ics"
    status=$(dav PUT "$collection$1.ics" --header 'If-None-Match: *' --header 'Content-Type: text/calendar; charset=utf-8' \
        --data-binary "@$scratch/put.ics" --output /dev/null --write-out '%{http_code}')
    [ "$status" = 201 ] || fail "the server answered $status to a new task"
}

# Waits up to 60 s until the server holds COUNT tasks, each SUMMARY given among them.
#   on_server COUNT [SUMMARY...]
on_server() {
    count=$1
    shift
    missing=""
    for _ in $(seq 120); do
        if server_tasks && [ "$(grep -c '^BEGIN:VTODO' "$scratch/server-tasks")" -eq "$count" ]; then
            missing=""
            for summary in "$@"; do
                grep -qxF "SUMMARY:$summary" "$scratch/server-tasks" || missing="$missing '$summary'"
            done
            [ -z "$missing" ] && return 0
        fi
        sleep 0.5
    done
    cat "$scratch/server-tasks" >&2
    fail "the server never held $count tasks${missing:+ (missing$missing)}"
}

# How many pixels of colour COLOUR (#rrggbb) the window shows.
pixels() {
    import -window "$window" -depth 8 "ppm:$scratch/pixels.ppm" 2>/dev/null || { echo 0; return; }
    convert "$scratch/pixels.ppm" -fill black +opaque "$1" -fill white -opaque "$1" \
        -format '%[fx:round(mean*w*h)]' info:
}
danger='#c3423f'   # 浅色's danger colour: the fill of 仍然信任此证书
primary='#5e7ce2'  # its primary colour: filled buttons such as a list's, and the focus ring

# Waits up to 30 s until COMMAND succeeds, then for the window to hold still.
#   screen_shows WHAT COMMAND...
screen_shows() {
    what=$1
    shift
    for _ in $(seq 60); do
        if "$@"; then
            settled "$window"
            return 0
        fi
        sleep 0.5
    done
    import -window "$window" "$scratch/failed.png" 2>/dev/null || true
    fail "the window never showed $what"
}
trust_offered() { [ "$(pixels "$danger")" -gt 1500 ]; }
# A list to pick: the certificate's question gone and a filled button more.
lists_offered() { [ "$(pixels "$danger")" -eq 0 ] && [ "$(pixels "$primary")" -gt $((before_connect + 600)) ]; }

work=$scratch/work
mkdir "$work"
cd "$work"

note "connect through the window"
start 1
xdotool mousemove --window "$window" 450 56 click 1  # the cog
# Away from every control, so that none is drawn hovered.
xdotool mousemove 1000 1000
settled "$window"
# The dialog opens on the theme field; the 同步 section follows it.
xdotool key Tab
xdotool type --delay 60 "$address"
xdotool key Tab
xdotool type --delay 60 "$user"
xdotool key Tab
xdotool type --delay 60 "$password"
xdotool key Tab  # 连接
settled "$window"
before_connect=$(pixels "$primary")
xdotool key space
# The server's certificate is its own: the window shows its fingerprint and
# offers to trust it, with the keyboard on that button.
screen_shows "the untrusted certificate" trust_offered
xdotool key space
screen_shows "the lists found" lists_offered
xdotool key space  # the first list, the only one

note "the first sync"
# The trust went to this server and this certificate, as Schannel gave it.
for _ in $(seq 60); do [ -s "$data/sync.json" ] && break; sleep 0.5; done
python3 - "$data/sync.json" "$origin" "$fingerprint" "$collection" <<'EOF' || fail "sync.json: $(cat "$data/sync.json")"
import json, sys
settings = json.load(open(sys.argv[1]))
assert settings["list"]["url"] == sys.argv[4], settings["list"]
assert settings["trusted_certificates"] == [{"origin": sys.argv[2], "sha256": sys.argv[3]}], settings
EOF
on_server 5 "交水电费" "Buy milk" "给妈妈打电话，问问周末要不要一起去公园散步，顺便带上相机拍些照片" "背单词 30 个" "续保车险"
status=$(printf '%s\n' "$password" | "$runner" start "$state" "$credential_probe" "$origin" "$user" | tr -d '\r')
[ "$status" = same ] || fail "Credential Manager for $origin: $status"

note "a task from another app"
put_task water-the-plants "Water the plants"
# The keyboard went on to 立即同步 once the list was picked.
xdotool key space
saved "task: Water the plants"
grep -qxF "task: 续保车险" "$scratch/shown" || fail "a task of the list is gone"
xdotool key Escape
close

note "restart"
# The password comes from Credential Manager: nothing is typed this time.
put_task call-the-plumber "Call the plumber"
start 2
saved "task: Call the plumber"
xdotool type --delay 60 "pay rent"
xdotool key Return
on_server 8 "pay rent" "Water the plants" "Call the plumber"
close

note "the password in no file"
# Not in the prefix (its registry, the data folder), nor in what nabri.exe
# printed. Wine writes the registry to user.reg a while after a change; once the
# credential is there, the files hold what they will hold.
key="Generic: Nabri/sync/$origin/$user]"
for _ in $(seq 120); do grep -qF "$key" "$box/prefix/user.reg" && break; sleep 0.5; done
grep -qF "$key" "$box/prefix/user.reg" || fail "no credential in the prefix's registry"
printf '%s' "$password" | python3 -c '
import os, re, sys
password = sys.stdin.read()
forms = [password.encode(), password.encode("utf-16-le")]
forms += [",".join("%02x" % b for b in form).encode() for form in list(forms)]  # .reg hex values
found = []
for top in sys.argv[1:]:
    for root, _, names in os.walk(top):
        for name in names:
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                text = f.read()
            joined = re.sub(rb"\\\r?\n\s*", b"", text)  # a .reg value continued on the next line
            if any(form in text or form in joined for form in forms):
                found.append(path)
for path in found:
    print(path)
sys.exit(1 if found else 0)' "$box" "$scratch" >"$scratch/holding" ||
    fail "the password is in $(cat "$scratch/holding")"

note "all checks passed"
