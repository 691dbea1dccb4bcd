#!/usr/bin/env python3
"""Starts a real CalDAV or WebDAV server on 127.0.0.1 for a test, and stops it.

    NABRI_TEST_PASSWORD=secret start.py radicale|xandikos|apache [--https]
        [--dir D] [--port-file F] [--user nabri]

- radicale: Radicale, its own Basic authentication (htpasswd, apr1 hashes)
  and its own TLS.
- xandikos: Xandikos, which has neither authentication nor TLS of its own,
  behind an Apache reverse proxy that adds both.
- apache: Apache's mod_dav_fs on a plain folder (/dav/, holding tasks/),
  with Basic authentication, and a few redirects for the tests:
  /moved -> /dav (same server), /loop <-> /loop-again (endless), and
  /elsewhere -> the same server under the name "localhost" (another origin).
  A test makes any answer it needs under /raw/ (no authentication there):
  D/raw/NAME.asis answers GET as it stands, its "Status:" and other header
  lines first, then a blank line and the body (mod_asis); an executable
  D/raw/NAME.cgi answers any method (PROPFIND, REPORT...) with what it
  prints, in the same form (CGI). A 429 with Retry-After, a hostile 207...
  A script should read its input first (`cat >/dev/null`), else Apache
  holds the answer back for seconds; and a long body is better a .asis
  file: a CGI streaming megabytes stalls now and then on a loaded machine.

The password comes from NABRI_TEST_PASSWORD (never from the command line,
where `ps` would show it); only its hash is written. With --https a
self-signed certificate for 127.0.0.1 is made at start.

When the server answers, one line of JSON goes to stdout (and to F):
    {"url": base URL, "collection": URL of an empty task list (or folder),
     "user": ..., "certificate": PEM path or null,
     "fingerprint": its SHA-256 as openssl prints it, or null,
     "log": Apache's access log or null, "dir": D}
The server runs until stdin closes or the script gets SIGTERM/SIGINT; then it
and everything it started stop, and a temporary D is removed.
"""

import argparse
import base64
import http.client
import json
import os
import pwd
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

READY_TIMEOUT = 30.0


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_certificate(d):
    cert, key = os.path.join(d, "cert.pem"), os.path.join(d, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    out = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"],
                         check=True, capture_output=True, text=True).stdout
    # "sha256 Fingerprint=AB:CD:..." (the prefix's case differs between versions)
    return cert, key, out.strip().split("=", 1)[1]


def write_htpasswd(d, user, password):
    path = os.path.join(d, "htpasswd")
    # apr1 (Apache's MD5) is read by both Apache and Radicale's "md5".
    line = subprocess.run(["openssl", "passwd", "-apr1", "-stdin"], input=password,
                          check=True, capture_output=True, text=True).stdout.strip()
    with open(path, "w") as f:
        f.write(f"{user}:{line}\n")
    return path


def request(url_base, method, path, user, password, body=b"", headers=None):
    host, port = url_base.split("://")[1].rstrip("/").split(":")
    if url_base.startswith("https"):
        conn = http.client.HTTPSConnection(host, int(port), timeout=5,
                                           context=ssl._create_unverified_context())
    else:
        conn = http.client.HTTPConnection(host, int(port), timeout=5)
    h = dict(headers or {})
    if user:
        h["Authorization"] = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()
    conn.request(method, path, body=body, headers=h)
    r = conn.getresponse()
    r.read()
    conn.close()
    return r.status


def wait_until_answering(url, procs):
    deadline = time.monotonic() + READY_TIMEOUT
    while time.monotonic() < deadline:
        for p in procs:
            if p.poll() is not None:
                raise RuntimeError(f"{p.args[0]} exited with {p.returncode} before answering")
        try:
            request(url, "OPTIONS", "/", None, None)
            return
        except (OSError, http.client.HTTPException):
            time.sleep(0.1)
    raise RuntimeError(f"no answer from {url} within {READY_TIMEOUT} s")


MKCALENDAR_TASKS = b"""<?xml version="1.0" encoding="utf-8"?>
<C:mkcalendar xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">
  <D:set><D:prop>
    <D:displayname>tasks</D:displayname>
    <C:supported-calendar-component-set><C:comp name="VTODO"/></C:supported-calendar-component-set>
  </D:prop></D:set>
</C:mkcalendar>"""


def apache_conf(d, port, https, cert, key, htpasswd, body, as_user):
    modules = ["mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
               "mime", "alias", "setenvif", "socache_shmcb", "asis", "cgid"]
    modules += body["modules"]
    if https:
        modules.append("ssl")
    lines = [f"LoadModule {m}_module /usr/lib/apache2/modules/mod_{m}.so" for m in modules]
    lines += [
        f"ServerRoot {d}",
        f"DefaultRuntimeDir {d}/run",
        f"PidFile {d}/run/httpd.pid",
        f"ServerName 127.0.0.1:{port}",
        f"Listen 127.0.0.1:{port}",
        f"ErrorLog {d}/error.log",
        "LogLevel warn",
        "SetEnvIf Authorization .+ CREDENTIALS=with-credentials",
        'LogFormat "%{Host}i \\"%r\\" %>s %{CREDENTIALS}e" nabri',
        f"CustomLog {d}/access.log nabri",
        "TypesConfig /etc/mime.types",
        "AddType text/calendar .ics",
        "Timeout 30",
    ]
    if as_user:
        lines += [f"User {as_user[0]}", f"Group {as_user[1]}"]
    if https:
        lines += ["SSLEngine on", f"SSLCertificateFile {cert}", f"SSLCertificateKeyFile {key}",
                  "SSLSessionCache none"]
    lines += [
        "Redirect 301 /moved /dav",
        "Redirect 302 /loop /loop-again",
        "Redirect 302 /loop-again /loop",
        f"Redirect 307 /elsewhere {'https' if https else 'http'}://localhost:{port}/dav",
    ]
    lines += [f"Alias /raw {d}/raw", f"<Directory {d}/raw>", "  AddHandler send-as-is .asis",
              "  AddHandler cgi-script .cgi", "  Options +ExecCGI", "</Directory>",
              f"ScriptSock {d}/run/cgid.sock"]
    lines += body["lines"]
    auth = ['AuthType Basic', 'AuthName "nabri test"', 'AuthBasicProvider file',
            f"AuthUserFile {htpasswd}", "Require valid-user"]
    lines += [f"<Location {body['protected']}>"] + ["  " + a for a in auth] + ["</Location>"]
    path = os.path.join(d, "httpd.conf")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("server", choices=["radicale", "xandikos", "apache"])
    parser.add_argument("--https", action="store_true")
    parser.add_argument("--dir")
    parser.add_argument("--port-file")
    parser.add_argument("--user", default="nabri")
    args = parser.parse_args()
    password = os.environ.get("NABRI_TEST_PASSWORD")
    if not password:
        sys.exit("start.py: set NABRI_TEST_PASSWORD")

    temporary = args.dir is None
    d = os.path.abspath(args.dir or tempfile.mkdtemp(prefix=f"nabri-{args.server}-"))
    os.makedirs(d, exist_ok=True)
    os.chmod(d, 0o755)
    os.makedirs(os.path.join(d, "raw"), exist_ok=True)
    os.chmod(os.path.join(d, "raw"), 0o777)
    procs = []

    def stop(code=0):
        for p in procs:
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for p in procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        if temporary:
            shutil.rmtree(d, ignore_errors=True)
        sys.stdout.flush()
        os._exit(code)

    signal.signal(signal.SIGTERM, lambda *_: stop())
    signal.signal(signal.SIGINT, lambda *_: stop())

    def spawn(cmd, log_name):
        log = open(os.path.join(d, log_name), "ab")
        procs.append(subprocess.Popen(cmd, cwd=d, stdin=subprocess.DEVNULL, stdout=log,
                                      stderr=subprocess.STDOUT, start_new_session=True))

    try:
        cert = key = fingerprint = None
        if args.https:
            cert, key, fingerprint = make_certificate(d)
        htpasswd = write_htpasswd(d, args.user, password)
        port = free_port()
        scheme = "https" if args.https else "http"
        url = f"{scheme}://127.0.0.1:{port}/"
        access_log = None

        # Apache refuses to serve as root: its workers then run as nobody.
        as_user = None
        if os.geteuid() == 0:
            as_user = ("nobody", "nogroup")

        def give_to_worker(path):
            if as_user:
                entry = pwd.getpwnam(as_user[0])
                for root, dirs, files in os.walk(path):
                    for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                        os.chown(name, entry.pw_uid, entry.pw_gid)

        if args.server == "radicale":
            storage = os.path.join(d, "collections")
            config = os.path.join(d, "radicale.conf")
            with open(config, "w") as f:
                f.write(f"""[server]
hosts = 127.0.0.1:{port}
ssl = {args.https}
{f'certificate = {cert}' if cert else ''}
{f'key = {key}' if key else ''}
[auth]
type = htpasswd
htpasswd_filename = {htpasswd}
htpasswd_encryption = md5
[rights]
type = owner_only
[storage]
filesystem_folder = {storage}
[web]
type = none
[logging]
level = warning
""")
            spawn(["radicale", "--config", config], "radicale.log")
            collection_path = f"/{args.user}/tasks/"
        elif args.server == "xandikos":
            inner = free_port()
            spawn(["xandikos", "-d", os.path.join(d, "data"), "--defaults",
                   "--current-user-principal", f"/{args.user}/",
                   "-l", "127.0.0.1", "-p", str(inner)], "xandikos.log")
            wait_until_answering(f"http://127.0.0.1:{inner}/", procs)
            body = {"modules": ["proxy", "proxy_http"], "protected": "/",
                    "lines": ["ProxyPreserveHost On",
                              f"ProxyPass / http://127.0.0.1:{inner}/",
                              f"ProxyPassReverse / http://127.0.0.1:{inner}/"]}
            os.makedirs(os.path.join(d, "run"), exist_ok=True)
            conf = apache_conf(d, port, args.https, cert, key, htpasswd, body, as_user)
            spawn(["apache2", "-X", "-f", conf], "apache.log")
            access_log = os.path.join(d, "access.log")
            collection_path = f"/{args.user}/calendars/nabri-tasks/"
        else:
            root = os.path.join(d, "dav")
            os.makedirs(os.path.join(root, "tasks"), exist_ok=True)
            os.makedirs(os.path.join(d, "lock"), exist_ok=True)
            os.makedirs(os.path.join(d, "run"), exist_ok=True)
            give_to_worker(root)
            give_to_worker(os.path.join(d, "lock"))
            body = {"modules": ["dav", "dav_fs"], "protected": "/dav",
                    "lines": [f"DavLockDB {d}/lock/davlock",
                              f"Alias /dav {root}",
                              f"<Directory {root}>", "  Dav On", "  Options None",
                              "  AllowOverride None", "</Directory>"]}
            conf = apache_conf(d, port, args.https, cert, key, htpasswd, body, as_user)
            spawn(["apache2", "-X", "-f", conf], "apache.log")
            access_log = os.path.join(d, "access.log")
            collection_path = "/dav/tasks/"

        wait_until_answering(url, procs)
        if args.server != "apache":
            status = request(url, "MKCALENDAR", collection_path, args.user, password, MKCALENDAR_TASKS,
                             {"Content-Type": "application/xml; charset=utf-8"})
            if status != 201:
                raise RuntimeError(f"MKCALENDAR {collection_path} answered {status}")

        info = {"url": url, "collection": url.rstrip("/") + collection_path, "user": args.user,
                "certificate": cert, "fingerprint": fingerprint, "log": access_log, "dir": d}
        line = json.dumps(info)
        if args.port_file:
            with open(args.port_file, "w") as f:
                f.write(line + "\n")
        print(line, flush=True)
    except Exception as e:  # noqa: BLE001 - reported, then everything stops
        print(f"start.py: {args.server}: {e}", file=sys.stderr)
        for name in ("radicale.log", "xandikos.log", "apache.log", "error.log"):
            p = os.path.join(d, name)
            if os.path.exists(p):
                sys.stderr.write(open(p, errors="replace").read()[-4000:])
        stop(1)

    # Until the test lets go of stdin (or dies).
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except OSError:
        pass
    stop()


if __name__ == "__main__":
    sys.exit(main())
