#!/usr/bin/env python3
"""The real program killed (SIGKILL) in the middle of syncing with a real
Radicale, then started again and left to sync until quiet: every task must
be on the server once and in the list once, and no change may be lost,
neither one made here before the kill nor one made on the server between
kill and restart.

    kill_during_sync.py NABRI_PROGRAM STORE_PASSWORD_HELPER START_PY

Run inside a private Secret Service (tests/platform/with-secret-service.sh
present): the program reads the password from there, as it does after 连接.
The list, the sync settings and the password are put in place beforehand,
so the program syncs at start without a dialog.
"""

import base64
import datetime
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid
import xml.etree.ElementTree as ET

TASKS = 300
SETTLE_SECONDS = 240

program, store_helper, harness = (os.path.abspath(a) for a in sys.argv[1:4])
password = uuid.uuid4().hex
started = []


def note(text):
    print("--", text, flush=True)


def fail(text):
    print("FAIL:", text, file=sys.stderr, flush=True)
    raise SystemExit(1)


scratch = tempfile.mkdtemp(prefix="nabri-kill-sync.")
data = os.path.join(scratch, "data")
folder = os.path.join(data, "morrowfen", "Nabri", "data")
list_file = os.path.join(folder, "nabri.json")
state_file = os.path.join(folder, "sync-state.json")
for d in ("home", "work", "runtime"):
    os.makedirs(os.path.join(scratch, d), mode=0o700)
os.makedirs(folder)


# ---- The server -------------------------------------------------------------

server = subprocess.Popen([sys.executable, harness, "radicale"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          env=dict(os.environ, NABRI_TEST_PASSWORD=password))
started.append(server)
info = json.loads(server.stdout.readline() or "{}")
if "collection" not in info:
    fail("Radicale did not start")
base_url = info["url"].rstrip("/")
collection = info["collection"]
collection_path = collection[len(base_url):]
host, port = base_url.split("://")[1].split(":")
storage = os.path.join(info["dir"], "collections", "collection-root", *collection_path.strip("/").split("/"))
auth = "Basic " + base64.b64encode(f"{info['user']}:{password}".encode()).decode()


def request(method, path, body=b"", headers=None):
    conn = http.client.HTTPConnection(host, int(port), timeout=30)
    conn.request(method, path, body=body, headers=dict(headers or {}, Authorization=auth))
    answer = conn.getresponse()
    text = answer.read()
    conn.close()
    return answer.status, answer.getheader("ETag"), text


def ical_text(text):
    return text.replace("\\", "\\\\").replace(";", "\\;").replace(",", "\\,").replace("\n", "\\n")


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append("\n" if text[i + 1] in "nN" else text[i + 1])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def properties(calendar):
    """The VTODO's properties by name (the first of each), values unescaped."""
    lines = calendar.replace("\r\n", "\n").replace("\n ", "").replace("\n\t", "").split("\n")
    found, inside = {}, False
    for line in lines:
        if line == "BEGIN:VTODO":
            inside = True
        elif line == "END:VTODO":
            inside = False
        elif inside and ":" in line:
            name, value = line.split(":", 1)
            found.setdefault(name.split(";", 1)[0].upper(), unescape(value))
    return found


QUERY = b"""<?xml version="1.0" encoding="utf-8"?>
<C:calendar-query xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">
  <D:prop><D:getetag/><C:calendar-data/></D:prop>
  <C:filter><C:comp-filter name="VCALENDAR"><C:comp-filter name="VTODO"/></C:comp-filter></C:filter>
</C:calendar-query>"""


def server_tasks():
    """Every resource of the list as the server reports it: (href, etag, UID, SUMMARY, its text)."""
    status, _, body = request("REPORT", collection_path, QUERY,
                              {"Depth": "1", "Content-Type": "application/xml; charset=utf-8"})
    if status != 207:
        fail(f"REPORT answered {status}")
    ns = {"D": "DAV:", "C": "urn:ietf:params:xml:ns:caldav"}
    found = []
    for response in ET.fromstring(body).findall("D:response", ns):
        href = response.findtext("D:href", "", ns)
        etag = response.findtext(".//D:getetag", None, ns)
        text = response.findtext(".//C:calendar-data", "", ns)
        props = properties(text)
        found.append((href, etag, props.get("UID"), props.get("SUMMARY"), text))
    return found


def resources_on_server():
    """Counted in Radicale's own folder: cheap enough to watch closely."""
    try:
        return sum(1 for name in os.listdir(storage) if name.endswith(".ics"))
    except FileNotFoundError:
        return 0


def changed_on_server_since(moment):
    count = 0
    for name in os.listdir(storage):
        if name.endswith(".ics") and os.stat(os.path.join(storage, name)).st_mtime > moment:
            count += 1
    return count


def utc_stamp():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")


def put_from_phone(href, uid, summary, etag=None, extra=""):
    """Writes a task as another client does (with LAST-MODIFIED of now), conditionally."""
    body = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//phone//EN\r\nBEGIN:VTODO\r\n"
            f"UID:{uid}\r\nDTSTAMP:{utc_stamp()}\r\nLAST-MODIFIED:{utc_stamp()}\r\n"
            f"SUMMARY:{ical_text(summary)}\r\n{extra}END:VTODO\r\nEND:VCALENDAR\r\n")
    headers = {"Content-Type": "text/calendar; charset=utf-8"}
    headers.update({"If-Match": etag} if etag else {"If-None-Match": "*"})
    status, _, text = request("PUT", href, body.encode(), headers)
    if status not in (201, 204):
        fail(f"PUT {href} answered {status}: {text[:200]!r}")


def edit_on_server(summary, new_summary, stamp=None):
    """Renames the task called `summary` on the server, keeping the rest of its text;
    LAST-MODIFIED is `stamp`, or now."""
    for href, etag, uid, current, text in server_tasks():
        if current == summary:
            lines = [line for line in text.replace("\r\n", "\n").split("\n")
                     if not line.startswith(("SUMMARY", "LAST-MODIFIED"))]
            at = lines.index("END:VTODO")
            lines[at:at] = [f"SUMMARY:{ical_text(new_summary)}", f"LAST-MODIFIED:{stamp or utc_stamp()}"]
            status, _, answer = request("PUT", href, "\r\n".join(lines).encode(),
                                        {"Content-Type": "text/calendar; charset=utf-8", "If-Match": etag})
            if status not in (201, 204):
                fail(f"PUT {href} answered {status}: {answer[:200]!r}")
            return
    fail(f"no task '{summary}' on the server to edit")


# ---- The list, its sync settings and the password ---------------------------

def list_stamp():
    now = datetime.datetime.now(datetime.timezone(datetime.timedelta(hours=8)))
    return "+00" + now.strftime("%Y-%m-%dT%H:%M:%S") + ".000000000+08:00"


def task_entry(n):
    return {"id": str(uuid.uuid4()), "description": f"任务 {n:03d}", "completed": False, "is_repeat": True,
            "repeat_type": "week", "remind_time": "00:00:00.0", "limited_time": "00:00:00.0", "exec_day": 1,
            "days_of_week": [0, 1, 2, 3, 4, 5, 6], "days_of_month": [], "day_of_year": 1}


def write_list(tasks):
    saved = {"selected_theme": "Light", "timestamp": list_stamp(), "input_value": "", "filter": "All",
             "tasks": tasks}
    with open(list_file + ".new", "w", encoding="utf-8") as f:
        json.dump(saved, f, ensure_ascii=False, indent=2)
    os.replace(list_file + ".new", list_file)


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return None


write_list([task_entry(n) for n in range(1, TASKS + 1)])
with open(os.path.join(folder, "sync.json"), "w", encoding="utf-8") as f:
    json.dump({"address": info["url"], "user": info["user"],
               "list": {"url": collection, "kind": "caldav", "name": "tasks"}, "trusted_certificates": []}, f)
stored = subprocess.run([store_helper, base_url, info["user"]], input=password.encode())
if stored.returncode != 0:
    fail("the password could not be put into the credential store")


# ---- The program --------------------------------------------------------------

runs = 0


def launch():
    global runs
    runs += 1
    log = open(os.path.join(scratch, f"run{runs}.log"), "wb")
    env = dict(os.environ, HOME=os.path.join(scratch, "home"), XDG_DATA_HOME=data,
               XDG_RUNTIME_DIR=os.path.join(scratch, "runtime"), QT_QPA_PLATFORM="offscreen",
               QT_QUICK_BACKEND="software", ASAN_OPTIONS="detect_leaks=0")
    p = subprocess.Popen([program], cwd=os.path.join(scratch, "work"), env=env, stdout=log,
                         stderr=subprocess.STDOUT)
    started.append(p)
    return p


def log_of(run):
    with open(os.path.join(scratch, f"run{run}.log"), errors="replace") as f:
        return f.read()


def alive(p):
    if p.poll() is not None:
        fail(f"the program ended (status {p.returncode}) before it was killed:\n{log_of(runs)}")


def kill(p):
    p.send_signal(signal.SIGKILL)
    p.wait()


def kill_when(p, reached, what, timeout=120):
    deadline = time.monotonic() + timeout
    while not reached():
        alive(p)
        if time.monotonic() > deadline:
            fail(f"not {what} within {timeout} s:\n{log_of(runs)}")
        time.sleep(0.002)
    kill(p)
    note(f"killed once {what} ({resources_on_server()} on the server)")


def local_tasks():
    saved = read_json(list_file)
    return saved["tasks"] if saved else []


def path_of(href):
    """The kept state names resources by their whole address; the server's listing by path."""
    return href[len(base_url):] if href.startswith(base_url) else href


def quiet():
    """The list, the kept state and the server say the same, so nothing is left to sync.
    None until then; the server's tasks once so."""
    local = local_tasks()
    state = read_json(state_file)
    if not state or resources_on_server() != len(local):
        return None
    ids = [t["id"] for t in local]
    if sorted(t["id"] for t in state["tasks"]) != sorted(ids):
        return None
    remote = server_tasks()
    etags = {href: etag for href, etag, *_ in remote}
    if len(remote) != len(local) or any(etags.get(path_of(t["href"])) != t["etag"] for t in state["tasks"]):
        return None
    return remote


def temporaries_left():
    return [name for name in os.listdir(folder) if ".tmp-" in name]


def sync_until_quiet(p, tidy=False):
    """Waits until nothing is left to sync and, when `tidy`, no temporary file
    an earlier kill left is either (the list may be quiet from the start)."""
    deadline = time.monotonic() + SETTLE_SECONDS
    while True:
        alive(p)
        remote = quiet()
        if remote is not None and not (tidy and temporaries_left()):
            return remote
        if time.monotonic() > deadline:
            state = read_json(state_file)
            fail(f"no quiet within {SETTLE_SECONDS} s: {len(local_tasks())} tasks in the list, "
                 f"{len(state['tasks']) if state else 'no'} in the kept state, {resources_on_server()} on the "
                 f"server, temporary files {temporaries_left()}\n{log_of(runs)}")
        time.sleep(0.25)


def check(remote, expected):
    """Each task once here and once there, with the texts expected (by text; a task
    another client made has an id made here from its UID)."""
    local = local_tasks()
    ids = [t["id"] for t in local]
    if len(set(ids)) != len(ids):
        fail("a task is twice in the list")
    uids = [uid for _, _, uid, _, _ in remote]
    hrefs = [href for href, *_ in remote]
    if len(set(uids)) != len(uids) or len(set(hrefs)) != len(hrefs):
        fail("a task is twice on the server")
    here = sorted(t["description"] for t in local)
    there = sorted(summary for *_, summary, _ in remote)
    if here != sorted(expected):
        missing = sorted(set(expected) - set(here))[:5]
        extra = sorted(set(here) - set(expected))[:5]
        fail(f"the list holds {len(here)} tasks, {len(expected)} expected; missing {missing}, unexpected {extra}")
    if there != here:
        fail(f"the server differs from the list: {sorted(set(there) ^ set(here))[:5]}")
    by_id = {t["id"]: t["description"] for t in local}
    state = {t["id"]: path_of(t["href"]) for t in read_json(state_file)["tasks"]}
    summary_at = {href: summary for href, _, _, summary, _ in remote}
    for task_id, description in by_id.items():
        if summary_at.get(state[task_id]) != description:
            fail(f"'{description}' is '{summary_at.get(state[task_id])}' in its resource on the server")


expected = [f"任务 {n:03d}" for n in range(1, TASKS + 1)]

try:
    # ---- 1. Killed during the first upload --------------------------------
    # After the first resource, a third and two thirds of them; between the
    # kills another client adds a task and renames one this computer uploaded.
    note(f"first sync of {TASKS} tasks, killed at several points of the upload")
    p = launch()
    kill_when(p, lambda: resources_on_server() >= 1, "the first task reached the server")
    put_from_phone(collection_path + "phone-1.ics", "phone-1@example.org", "手机上新建")
    expected.append("手机上新建")

    p = launch()
    count = resources_on_server()
    kill_when(p, lambda: resources_on_server() >= count + TASKS // 3, f"{TASKS // 3} more tasks reached the server")
    edit_on_server("任务 001", "任务 001 手机上改过")
    expected[0] = "任务 001 手机上改过"

    p = launch()
    count = resources_on_server()
    kill_when(p, lambda: resources_on_server() >= count + TASKS // 3, f"{TASKS // 3} more tasks reached the server")

    p = launch()
    check(sync_until_quiet(p), expected)
    kill(p)
    note("after the restart: every task once on both sides, both edits kept")

    # ---- 2. Killed during a sync carrying changes made here ---------------
    # Half the list renamed here (while the program was not running, as a
    # copy of the list put back would be), one task renamed on the server.
    note("half the list renamed here, killed while the renames go up")
    tasks = local_tasks()
    renamed = tasks[1:TASKS // 2 + 1]
    for t in renamed:
        new = t["description"] + " 改"
        expected[expected.index(t["description"])] = new
        t["description"] = new
    write_list(tasks)
    edit_on_server(tasks[-1]["description"], tasks[-1]["description"] + " 手机")
    expected[expected.index(tasks[-1]["description"])] += " 手机"
    moment = time.time()
    time.sleep(0.01)  # the server's file times must fall after `moment`
    p = launch()
    kill_when(p, lambda: changed_on_server_since(moment) >= len(renamed) // 2 + 1,
              "half the renames reached the server")
    # One the kill let reach the server, renamed again there.
    arrived = next(summary for *_, summary, _ in server_tasks() if summary.endswith(" 改"))
    # Stamped in the second the program last saved its list, as a quick
    # phone would be: the rename there is the later change all the same.
    saved_second = datetime.datetime.fromtimestamp(int(os.stat(list_file).st_mtime), datetime.timezone.utc)
    edit_on_server(arrived, arrived + " 又改", saved_second.strftime("%Y%m%dT%H%M%SZ"))
    expected[expected.index(arrived)] += " 又改"
    put_from_phone(collection_path + "phone-2.ics", "phone-2@example.org", "手机上又建一个")
    expected.append("手机上又建一个")

    # ---- 3. Killed while the state is written -----------------------------
    # Each sync ends by writing sync-state.json (a temporary file renamed
    # over it): the program is killed the moment that file is seen, a few
    # times, until a kill leaves the temporary file behind.
    note("killed while writing its state, as often as that can be caught")
    hit = False
    def state_temporaries():
        return {name for name in os.listdir(folder) if name.startswith("sync-state.json.tmp-")}

    for attempt in range(6):
        before = os.stat(state_file).st_mtime_ns
        # What an earlier kill left is no write of this run's.
        stale = state_temporaries()
        p = launch()
        caught = False
        deadline = time.monotonic() + SETTLE_SECONDS
        while time.monotonic() < deadline:
            alive(p)
            if state_temporaries() - stale:
                kill(p)
                caught = True
                break
            if os.stat(state_file).st_mtime_ns != before:
                break
        if not caught:
            kill(p)
            continue
        left = state_temporaries() - stale
        note(f"attempt {attempt + 1}: killed with {'a state half written' if left else 'its state just renamed'}")
        hit = hit or bool(left)
        if hit:
            break
    if not hit:
        note("no kill fell inside the state's write this time")

    p = launch()
    check(sync_until_quiet(p, tidy=True), expected)
    kill(p)
    note("after the restart: every change made here and there arrived, each task once")
    note("all checks passed")
finally:
    for p in reversed(started):
        if p is server:
            p.stdin.close()
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
        elif p.poll() is None:
            p.kill()
            p.wait()
    shutil.rmtree(scratch, ignore_errors=True)
