#!/usr/bin/env python3
"""Benchmarks the program against nginx, both in one private network namespace
on the same address, rounds interleaved (A B A B ...) so the machine's drift
cancels out in the per-round ratio. Started by bench/run."""

import argparse
import concurrent.futures
import fcntl
import hashlib
import json
import os
import re
import select
import shutil
import socket
import ssl
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import urllib.parse

# Lives only inside the namespace this script creates.
ADDRESS = "10.203.0.2"
NGINX_HTTP = 8080
NGINX_HTTPS = 8443
MIB = 1024 * 1024
GIB = 1024 * MIB
# Further addresses of the benchmark's own veth end, one per client: the
# program serves at most 8 connections and starts at most 10 TLS handshakes a
# second per address, so clients that together open more come from many.
CLIENTS = [f"10.203.1.{i}" for i in range(1, 201)]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def in_ns(ns, cmd):
    return ["ip", "netns", "exec", ns] + cmd


class Namespace:
    """One namespace holding the servers and the clients, with one veth end
    carrying ADDRESS; the other end sits in a second, empty namespace."""

    def __init__(self):
        tag = str(os.getpid())
        self.name = "bwbench" + tag
        self.peer = "bwbpeer" + tag
        run(["ip", "netns", "add", self.name])
        run(["ip", "netns", "add", self.peer])
        run(["ip", "link", "add", "bwb0", "netns", self.peer, "type", "veth",
             "peer", "name", "bwb1", "netns", self.name])
        run(in_ns(self.name, ["ip", "link", "set", "lo", "up"]))
        run(in_ns(self.name, ["ip", "addr", "add", ADDRESS + "/24", "dev", "bwb1"]))
        run(in_ns(self.name, ["ip", "link", "set", "bwb1", "up"]))
        run(in_ns(self.peer, ["ip", "link", "set", "bwb0", "up"]))
        # One client opening a connection per request runs through the port
        # range within seconds: it may reuse its own closed connections' ports
        # (both servers gain alike), else whichever server is measured later
        # pays for the ports the earlier one used up.
        run(in_ns(self.name, ["sysctl", "-qw", "net.ipv4.tcp_tw_reuse=1"]))

    def add_clients(self):
        """The client addresses, added once the program has started: it
        serves on the one address it finds at start-up."""
        batch = "".join(f"address add {a}/32 dev bwb1\n" for a in CLIENTS)
        run(in_ns(self.name, ["ip", "-batch", "-"]), input=batch, text=True)

    def remove_clients(self):
        """Takes the client addresses away again, so that the program started
        anew finds its one address without asking which."""
        batch = "".join(f"address del {a}/32 dev bwb1\n" for a in CLIENTS)
        run(in_ns(self.name, ["ip", "-batch", "-"]), input=batch, text=True)

    def close(self):
        subprocess.run(["ip", "netns", "del", self.name], check=False)
        subprocess.run(["ip", "netns", "del", self.peer], check=False)


class Program:
    """The program under a 120x30 pseudo-terminal, its screen output drained."""

    def __init__(self, ns, binary, site, profile, offered=()):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 120, 0, 0))
        env = {"HOME": profile, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "TERM": "xterm-256color", "LANG": "C.UTF-8"}

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(in_ns(ns, [binary, *offered]), stdin=slave, stdout=slave,
                                     stderr=slave, cwd=site, env=env,
                                     preexec_fn=own_terminal, close_fds=True)
        os.close(slave)
        self.master = master
        self.drain = threading.Thread(target=self._drain, daemon=True)
        self.drain.start()

    def _drain(self):
        while True:
            try:
                if not os.read(self.master, 65536):
                    return
            except OSError:
                return

    @property
    def pids(self):
        return [self.proc.pid]

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=10)


class Nginx:
    def __init__(self, ns, work, page):
        self.work = work
        self.root = os.path.join(work, "root")
        self.uploads = os.path.join(work, "root", "up")
        self.downloads = os.path.join(work, "root", "dl")
        os.makedirs(self.downloads, exist_ok=True)
        os.makedirs(self.uploads, exist_ok=True)
        os.makedirs(os.path.join(work, "body_temp"), exist_ok=True)
        with open(os.path.join(self.root, "index.html"), "wb") as f:
            f.write(page)
        key = os.path.join(work, "key.pem")
        cert = os.path.join(work, "cert.pem")
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
             "-out", cert, "-days", "2", "-subj", "/CN=" + ADDRESS,
             "-addext", "subjectAltName=IP:" + ADDRESS],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        conf = os.path.join(work, "nginx.conf")
        # The body temp path lies beside the destination, on the same filesystem.
        # nginx speaks the versions the program speaks: this nginx leaves TLS
        # 1.3 out unless told, and every client here would then measure its
        # TLS 1.2 handshakes against the program's TLS 1.3 ones.
        # The workers run as root, like the program, so both write into the
        # same private work folder. One worker per core (what "auto" picks),
        # as the program serves several visitors on both cores.
        with open(conf, "w") as f:
            f.write(f"""
user root;
worker_processes auto;
daemon on;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 256; }}
http {{
  access_log off;
  client_body_temp_path {work}/body_temp;
  client_max_body_size 0;
  server {{
    listen {ADDRESS}:{NGINX_HTTP};
    listen {ADDRESS}:{NGINX_HTTPS} ssl;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    ssl_protocols TLSv1.2 TLSv1.3;
    root {self.root};
    location /up/ {{ dav_methods PUT; create_full_put_path on; }}
    location /dl/ {{ sendfile on; tcp_nopush on; }}
  }}
}}
""")
        run(in_ns(ns, ["nginx", "-c", conf]))
        self.ns = ns
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(work, "nginx.pid")) and time.monotonic() < deadline:
            time.sleep(0.05)

    @property
    def pids(self):
        master = int(open(os.path.join(self.work, "nginx.pid")).read().strip())
        out = subprocess.run(["pgrep", "-P", str(master)], capture_output=True, text=True).stdout
        return [master] + [int(p) for p in out.split()]

    def stop(self):
        subprocess.run(["kill", str(self.pids[0])], check=False)


def cpu_seconds(pids):
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total / ticks


def reset_peak_rss(pids):
    for pid in pids:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")


def peak_rss_kib(pids):
    peak = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    peak = max(peak, int(line.split()[1]))
    return peak


def private_rss_kib(pids):
    """Anonymous resident memory of all the processes together: what the
    server allocated, without the shared libraries' pages that VmHWM counts."""
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    total += int(line.split()[1])
    return total


def durable_write_mbs(folder, size):
    """How fast this disk takes a file of size bytes, flushed: the ceiling of
    an upload that must be on disk before it is answered."""
    settle_memory(folder, size)
    path = os.path.join(folder, "disk-check.bin")
    began = time.monotonic()
    run(["dd", "if=/dev/zero", "of=" + path, "bs=1M", "count=" + str(size // MIB),
         "conv=fdatasync", "status=none"])
    seconds = time.monotonic() - began
    os.unlink(path)
    return size / seconds / 1e6


def settle_memory(folder, size):
    """Writes and deletes a scratch file of twice the upload size, so that every
    upload starts from the same state of the page cache."""
    path = os.path.join(folder, "scratch.bin")
    run(["dd", "if=/dev/zero", "of=" + path, "bs=16M", "count=" + str(max(1, 2 * size // (16 * MIB))),
         "conv=fdatasync", "status=none"])
    os.unlink(path)
    # The freed blocks are released (and discarded) by the next journal
    # commit; without this the uploading server's own flush would pay for it.
    os.sync()


def answers(ns, url, insecure=False, seconds=30):
    """Whether url answers within seconds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        cmd = ["curl", "-s", "-o", "/dev/null", "--max-time", "2", url]
        if insecure:
            cmd.insert(1, "-k")
        if subprocess.run(in_ns(ns, cmd)).returncode == 0:
            return True
        time.sleep(0.2)
    return False


def wait_for_port(ns, url, insecure=False):
    if not answers(ns, url, insecure):
        raise RuntimeError("no answer from " + url)


def upload_command(server, source, scheme, name, client=None, rate=None):
    """curl sending source as name: a form to the program's "/upload", a PUT
    to nginx; from the address client, at most rate bytes a second."""
    cmd = ["curl", "-s", "-k", "-o", "/dev/null", "-w", "%{time_total} %{http_code}"]
    if client:
        cmd += ["--interface", client]
    if rate:
        cmd += ["--limit-rate", str(rate)]
    if server == "brindleway":
        return cmd + ["-F", f"file=@{source};filename={name}", f"{scheme}://{ADDRESS}/upload"]
    port = NGINX_HTTP if scheme == "http" else NGINX_HTTPS
    return cmd + ["-T", source, f"{scheme}://{ADDRESS}:{port}/up/{name}"]


def upload_answer(server, scheme, out):
    """curl's total time out of its -w output; fails unless the upload was taken."""
    fields = out.split()
    if len(fields) != 2 or fields[1] not in ("200", "201", "204"):
        raise RuntimeError(f"{server} {scheme} upload answered {out!r}")
    return float(fields[0])


def upload(ns, server, source, scheme, name):
    out = subprocess.run(in_ns(ns, upload_command(server, source, scheme, name)),
                         capture_output=True, text=True, timeout=1800).stdout
    return upload_answer(server, scheme, out)


# The groups of cases, for --only.
CASE_GROUPS = ("uploads", "pages", "resumable", "at-once", "new-connections", "slow-uploads", "idle", "small-files",
               "downloads")

# Many small files: a folder of SMALL_COUNT files of SMALL_SIZE bytes, sent as
# the page sends a folder (each file of up to ONE_REQUEST_MAX bytes one request
# that creates the upload with its whole body, with the batch's token), against
# the same bytes as one file (a creation and one completing PATCH), and against
# nginx taking the same files as PUTs.
SMALL_COUNT = 1000
SMALL_SIZE = 10_000
SMALL_AT_ONCE = 4
# What the page sends in one request (its ONE_REQUEST_MAX).
ONE_REQUEST_MAX = 1024 * 1024

# The resumable uploads' piece: what the upload page's script sends per PATCH.
PIECE = 16 * MIB


def resumable_case(label, scheme, figure="MB/s"):
    return f"upload {label} {scheme}, resumable in {PIECE // MIB} MiB pieces vs form ({figure})"


def piece_files(source, folder, piece):
    """source cut into files of piece bytes (the last may be shorter), made
    once, in order: what each PATCH of a resumable upload sends."""
    os.makedirs(folder, exist_ok=True)
    run(["split", "-b", str(piece), "-d", "-a", "4", source, os.path.join(folder, "piece-")])
    return sorted(os.path.join(folder, f) for f in os.listdir(folder))


def curl_fields(out):
    """The "time_total http_code num_connects" lines of a curl -w output."""
    rows = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and re.fullmatch(r"[\d.]+", fields[0]):
            rows.append((float(fields[0]), fields[1], int(fields[2])))
    return rows


def resumable_upload(ns, pieces, scheme, name):
    """Sends the pieces as one resumable upload named name, as the upload
    page's script does: a creation POST with no body, then one PATCH per
    piece, the last one completing it. All the PATCHes go through one curl
    (--next): over HTTPS it keeps its one connection for them, as a browser
    does; the plain service closes after each answer, so over HTTP every
    PATCH has a connection of its own. Returns the seconds the requests took
    (the sum of curl's total times: neither curl's start nor the gap between
    the two curls counts, as the form upload's figure is curl's total time)
    and the PATCHes' rows (seconds, status, new connections)."""
    size = sum(os.path.getsize(p) for p in pieces)
    base = ["-s", "-k", "-o", "/dev/null", "-w", "%{time_total} %{http_code} %{num_connects}\n"]
    create = (["curl"] + base + ["-D", "-", "-X", "POST", "-H", "Upload-Complete: ?0",
                                 "-H", f"Upload-Length: {size}",
                                 "-H", "Content-Disposition: attachment; filename*=UTF-8''" +
                                 urllib.parse.quote(name, safe=""),
                                 "--data-binary", "", f"{scheme}://{ADDRESS}/upload"])
    out = subprocess.run(in_ns(ns, create), capture_output=True, text=True, timeout=60).stdout
    location = re.search(r"(?im)^location:\s*(/upload/[0-9a-f]{32})\s*$", out)
    created = curl_fields(out)
    if not location or created[-1:] == [] or created[-1][1] != "201":
        raise RuntimeError(f"resumable {scheme} creation answered {out!r}")
    url = f"{scheme}://{ADDRESS}{location.group(1)}"
    # The page's script sends no "Expect: 100-continue"; curl would, and wait
    # for the interim answer before every piece.
    patch = ["curl"]
    offset = 0
    for i, piece in enumerate(pieces):
        last = i == len(pieces) - 1
        patch += (["--next"] if i else []) + base + [
            "-X", "PATCH", "-H", "Expect:", "-H", "Content-Type: application/partial-upload",
            "-H", f"Upload-Offset: {offset}", "-H", f"Upload-Complete: {'?1' if last else '?0'}",
            "-T", piece, url]
        offset += os.path.getsize(piece)
    out = subprocess.run(in_ns(ns, patch), capture_output=True, text=True, timeout=1800).stdout
    rows = curl_fields(out)
    wanted = ["204"] * (len(pieces) - 1) + ["200"]
    if [row[1] for row in rows] != wanted:
        raise RuntimeError(f"resumable {scheme} PATCHes answered {[row[1] for row in rows]}")
    return created[-1][0] + sum(row[0] for row in rows), rows


def note_pieces(what, rows, seconds):
    """Where a resumable upload's time went, on standard error: the middle
    pieces (each a request of its own), the last one (which also flushes the
    file), and the connections opened."""
    times = [row[0] * 1000 for row in rows]
    middle = times[:-1] or times
    print(f"note: {what} resumable: {seconds * 1000:.0f} ms in all, {len(rows)} PATCHes on "
          f"{sum(row[2] for row in rows)} connection(s); piece median {statistics.median(middle):.1f} ms "
          f"[{min(middle):.1f}-{max(middle):.1f}], sum of pieces but the last {sum(times[:-1]):.0f} ms, "
          f"last piece with the flush {times[-1]:.1f} ms", file=sys.stderr, flush=True)


def uploads_at_once(ns, server, source, scheme, names, clients):
    """Starts one upload per name, each from its own client address, and waits
    for all. Returns the monotonic times at which the first began and the last
    was answered: each curl's start is its exit less its own total time, so
    the time taken to start the processes does not count."""
    procs = [subprocess.Popen(in_ns(ns, upload_command(server, source, scheme, name, client)),
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
             for name, client in zip(names, clients)]
    ends = [0.0] * len(procs)
    outs = [""] * len(procs)

    def wait(i):
        try:
            outs[i] = procs[i].communicate(timeout=1800)[0]
        except subprocess.TimeoutExpired:
            procs[i].kill()
            outs[i] = procs[i].communicate()[0]
        ends[i] = time.monotonic()

    waiters = [threading.Thread(target=wait, args=(i,)) for i in range(len(procs))]
    for w in waiters:
        w.start()
    for w in waiters:
        w.join()
    starts = [end - upload_answer(server, scheme, out) for end, out in zip(ends, outs)]
    return min(starts), max(ends)


def offered_id(ns):
    """The id of the one file the program offers, from its list."""
    out = subprocess.run(in_ns(ns, ["curl", "-s", "--max-time", "10", f"http://{ADDRESS}/files.json"]),
                         capture_output=True, timeout=30).stdout
    files = json.loads(out)["files"]
    if len(files) != 1:
        raise RuntimeError(f"the program offers {out!r}")
    return files[0]["id"]


def download_url(server, scheme, offer_id, name):
    if server == "brindleway":
        return f"{scheme}://{ADDRESS}/files/{offer_id}"
    return f"{scheme}://{ADDRESS}:{port_of(server, scheme)}/dl/{name}"


def download(ns, url, size):
    """curl fetching url into /dev/null; its total time. Fails unless the
    whole file came with a 200."""
    cmd = ["curl", "-s", "-k", "-o", "/dev/null", "-w", "%{time_total} %{http_code} %{size_download}", url]
    out = subprocess.run(in_ns(ns, cmd), capture_output=True, text=True, timeout=1800).stdout
    fields = out.split()
    if len(fields) != 3 or fields[1] != "200" or int(fields[2]) != size:
        raise RuntimeError(f"download of {url} answered {out!r}")
    return float(fields[0])


def downloaded_sha256(ns, url):
    """The SHA-256 of what url sends, read through a pipe."""
    proc = subprocess.Popen(in_ns(ns, ["curl", "-s", "-k", "--fail", url]), stdout=subprocess.PIPE)
    digest = hashlib.sha256()
    for chunk in iter(lambda: proc.stdout.read(MIB), b""):
        digest.update(chunk)
    if proc.wait(timeout=60) != 0:
        raise RuntimeError(f"download of {url} failed")
    return digest.hexdigest()


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(MIB), b""):
            digest.update(chunk)
    return digest.hexdigest()


def flush_files(paths):
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)


def wrk_rate(ns, url, close):
    cmd = ["wrk", "-t1", "-c1", "-d10s"]
    if close:
        cmd += ["-H", "Connection: close"]
    out = subprocess.run(in_ns(ns, cmd + [url]), capture_output=True, text=True, timeout=60).stdout
    m = re.search(r"Requests/sec:\s+([\d.]+)", out)
    return float(m.group(1)) if m else 0.0


# The clients below run inside the namespace (bench.py client MODE ...), each
# connection from an address of its own choosing.

def client_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


def client_connect(scheme, port, source, context):
    sock = socket.create_connection((ADDRESS, port), timeout=10, source_address=(source, 0))
    if scheme == "https":
        sock = context.wrap_socket(sock)  # the whole handshake, no session reused
    return sock


def client_get(sock):
    """GET / with Connection: close, read to the end of the body (by its
    Content-Length, or to the close)."""
    sock.sendall(b"GET / HTTP/1.1\r\nHost: " + ADDRESS.encode() +
                 b"\r\nConnection: close\r\n\r\n")
    data = b""
    length = None
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if length is None and b"\r\n\r\n" in data:
            head, _, _ = data.partition(b"\r\n\r\n")
            if not head.startswith(b"HTTP/1.1 200"):
                raise OSError("answered " + head[:40].decode(errors="replace"))
            m = re.search(rb"(?im)^content-length:\s*(\d+)", head)
            length = len(head) + 4 + int(m.group(1)) if m else -1
        if length is not None and length >= 0 and len(data) >= length:
            return
        chunk = sock.recv(65536)
        if not chunk:
            if length is None:
                raise OSError("closed before the answer")
            if length >= 0:
                raise OSError("closed within the body")
            return
        data += chunk
    raise OSError("no whole answer within 10 s")


def client_new_connections(port, seconds, start_at, sources):
    """New HTTPS connections, one GET / each, one after the other until
    seconds have passed from start_at (wall clock, shared by the clients run
    side by side). Each address is used at most 9 times a second, under the
    program's handshake rate per address; waits this pacing forces are counted,
    as they would mean the client, not the server, set the rate."""
    context = client_context()
    last = {a: 0.0 for a in sources}
    done = failed = paced = 0
    while time.time() < start_at:
        time.sleep(0.01)
    end = start_at + seconds
    i = 0
    while time.time() < end:
        source = sources[i % len(sources)]
        i += 1
        wait = last[source] + 1 / 9 - time.monotonic()
        if wait > 0:
            paced += 1
            time.sleep(wait)
        last[source] = time.monotonic()
        try:
            with client_connect("https", port, source, context) as sock:
                client_get(sock)
            done += 1
        except OSError:
            failed += 1
    cpu = os.times()
    print(done, failed, paced, cpu.user + cpu.system)


def client_latency(scheme, port, sources):
    """One GET / on a new connection per source address, one after the other:
    the milliseconds from the connect to the end of each answer."""
    context = client_context()
    times = []
    for source in sources:
        began = time.monotonic()
        with client_connect(scheme, port, source, context) as sock:
            client_get(sock)
        times.append((time.monotonic() - began) * 1000)
        time.sleep(0.01)
    print(" ".join(f"{t:.3f}" for t in times))


def client_idle(scheme, port, sources):
    """Opens one connection per source address, eight at a time, says "ready",
    and on the next input line says how many the server still holds open,
    then closes them all. HTTPS: through the handshake, and nothing sent; the
    program waits 2 s for the first request of a session, so they are all
    open and read within that. HTTP: the first line of a request head is sent
    and no more, which moves the program from its 3 s wait for a first byte
    to its 10 s wait for the rest of the head (a busy machine's accepts of 50
    connections through the plain service's backlog of 10 can take longer
    than 3 s); such a connection holds what an idle one holds."""
    context = client_context()

    def open_one(source):
        sock = client_connect(scheme, port, source, context)
        if scheme == "http":
            sock.sendall(b"GET / HTTP/1.1\r\n")
        return sock

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        socks = list(pool.map(open_one, sources))
    print("ready", flush=True)
    select.select([sys.stdin], [], [], 30)
    sys.stdin.readline()
    still = 0
    for sock in socks:
        sock.setblocking(False)
        try:
            # A TLS 1.3 server's session tickets are read here and give no data.
            if sock.recv(1):
                still += 1
        except (BlockingIOError, ssl.SSLWantReadError):
            still += 1
        except OSError:
            pass
        sock.close()
    print("open", still, flush=True)


def client_small_files(scheme, port, kind, count, size, workers):
    """Sends count files of size bytes from workers threads, each thread on
    one kept connection (HTTPS; the plain service closes after each answer,
    so over HTTP every request has a connection of its own, as a browser's
    would): kind "resumable" as the page sends a folder, "put" as nginx
    takes them, "one" a single resumable file of count x size bytes. Prints
    the seconds from the first request to the last answer, and the requests."""
    import http.client
    import threading
    body = os.urandom(size)
    context = client_context()
    batch = "bench" + os.urandom(8).hex()
    requests = [0]
    retries = [0]
    failures = []

    class FinalAnswer(http.client.HTTPResponse):
        """Reads past the interim answers other than 100 (the 104 a creation
        with a body gets first), which http.client would take as the answer."""

        def _read_status(self):
            while True:
                version, status, reason = super()._read_status()
                if not 100 < status < 200:
                    return version, status, reason
                http.client.parse_headers(self.fp)

    def connection():
        if scheme == "https":
            conn = http.client.HTTPSConnection(ADDRESS, port, timeout=60, context=context)
        else:
            conn = http.client.HTTPConnection(ADDRESS, port, timeout=60)
        conn.response_class = FinalAnswer
        return conn

    def send(conn, method, url, headers, data):
        # A connection refused at once (over an address's share while the
        # closed ones are still counted) is tried again, and counted.
        for attempt in range(20):
            try:
                conn.request(method, url, body=data, headers=headers)
                answer = conn.getresponse()
                answer.read()
                requests[0] += 1
                if answer.getheader("Connection", "").lower() == "close":
                    conn.close()
                return answer
            except (http.client.HTTPException, OSError):
                conn.close()
                retries[0] += 1
                if attempt == 19:
                    raise
                time.sleep(0.005)
        return None

    def resumable(conn, name, data, headers):
        quoted = urllib.parse.quote(name, safe="")
        if len(data) <= ONE_REQUEST_MAX and headers:
            done = send(conn, "POST", "/upload", {
                "Upload-Complete": "?1", "Upload-Length": str(len(data)),
                "Content-Disposition": "attachment; filename*=UTF-8''" + quoted, **headers}, data)
            if done.status != 200:
                raise RuntimeError(f"creation with the body answered {done.status}")
            return
        made = send(conn, "POST", "/upload", {
            "Upload-Complete": "?0", "Upload-Length": str(len(data)),
            "Content-Disposition": "attachment; filename*=UTF-8''" + quoted, **headers}, b"")
        if made.status != 201:
            raise RuntimeError(f"creation answered {made.status}")
        done = send(conn, "PATCH", made.getheader("Location"), {
            "Content-Type": "application/partial-upload", "Upload-Offset": "0", "Upload-Complete": "?1"}, data)
        if done.status != 200:
            raise RuntimeError(f"PATCH answered {done.status}")

    def worker(numbers):
        conn = connection()
        try:
            for n in numbers:
                if kind == "resumable":
                    resumable(conn, f"Small {batch}/f{n:05d}.bin", body, {"Upload-Batch": batch})
                elif kind == "put":
                    answer = send(conn, "PUT", f"/up/{batch}/f{n:05d}.bin", {}, body)
                    if answer.status not in (201, 204):
                        raise RuntimeError(f"PUT answered {answer.status}")
                else:
                    resumable(conn, f"one-{batch}.bin", body * count, {})
        except Exception as error:  # noqa: BLE001 - reported, then the run fails
            failures.append(repr(error))
        finally:
            conn.close()

    shares = [list(range(i, count, workers)) for i in range(workers)] if kind != "one" else [[0]]
    threads = [threading.Thread(target=worker, args=(share,)) for share in shares]
    start = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    took = time.monotonic() - start
    if failures:
        raise SystemExit("small files: " + failures[0])
    print("small", f"{took:.4f}", requests[0], retries[0], flush=True)


def small_files(ns, server, scheme, kind, workers):
    """(seconds, requests) of client_small_files in the namespace."""
    out = subprocess.run(client_command(ns, "small", scheme, port_of(server, scheme), kind, SMALL_COUNT,
                                        SMALL_SIZE, workers), capture_output=True, text=True, timeout=900)
    match = re.search(r"^small ([\d.]+) (\d+) (\d+)$", out.stdout, re.M)
    if not match:
        raise RuntimeError(f"small files {server} {scheme} {kind}: {out.stdout!r} {out.stderr!r}")
    if int(match.group(3)):
        print(f"note: small files {server} {scheme} {kind}: {match.group(3)} connection(s) refused and tried "
              "again", file=sys.stderr, flush=True)
    return float(match.group(1)), int(match.group(2))


def client_main(argv):
    mode, rest = argv[0], argv[1:]
    if mode == "small":
        client_small_files(rest[0], int(rest[1]), rest[2], int(rest[3]), int(rest[4]), int(rest[5]))
    elif mode == "new":
        client_new_connections(int(rest[0]), float(rest[1]), float(rest[2]), rest[3].split(","))
    elif mode == "latency":
        client_latency(rest[0], int(rest[1]), rest[2].split(","))
    elif mode == "idle":
        client_idle(rest[0], int(rest[1]), rest[2].split(","))
    else:
        raise SystemExit("bench.py client: unknown mode " + mode)


def client_command(ns, *args):
    return in_ns(ns, [sys.executable, os.path.abspath(__file__), "client"] + [str(a) for a in args])


class Rotation:
    """Hands out the client addresses in turn, so that back-to-back cases do
    not meet connections of the previous one still counted for an address."""

    def __init__(self, addresses):
        self.addresses = addresses
        self.next = 0

    def take(self, count):
        out = [self.addresses[(self.next + i) % len(self.addresses)] for i in range(count)]
        self.next = (self.next + count) % len(self.addresses)
        return out


def port_of(server, scheme):
    if server == "brindleway":
        return 80 if scheme == "http" else 443
    return NGINX_HTTP if scheme == "http" else NGINX_HTTPS


def new_connection_rate(ns, server, seconds, processes=4):
    """New HTTPS connections a second, one GET / each, from processes clients
    side by side, each with its own share of the client addresses."""
    start_at = time.time() + 1.5
    procs = [subprocess.Popen(client_command(ns, "new", port_of(server, "https"), seconds, start_at,
                                             ",".join(CLIENTS[k::processes])),
                              stdout=subprocess.PIPE, text=True)
             for k in range(processes)]
    done = failed = paced = 0
    cpu = 0.0
    for proc in procs:
        out = proc.communicate(timeout=seconds + 60)[0].split()
        done, failed, paced = done + int(out[0]), failed + int(out[1]), paced + int(out[2])
        cpu += float(out[3])
    print(f"note: {server} new HTTPS connections: {done / seconds:.0f}/s, {failed} failed, "
          f"{paced} waits for the client's own pacing; the clients used {cpu / seconds:.2f} "
          "of the 2 cores", file=sys.stderr, flush=True)
    return done / seconds


def get_times(ns, server, scheme, sources):
    out = subprocess.run(client_command(ns, "latency", scheme, port_of(server, scheme), ",".join(sources)),
                         capture_output=True, text=True, timeout=300, check=True).stdout
    return [float(t) for t in out.split()]


def get_times_during_slow_uploads(ns, server, scheme, slow_source, rotation, count):
    """get_times while 4 uploads at 256 KiB/s each run on the same service;
    the uploads are cut off once the GETs are done (the file outlasts them)."""
    procs = [subprocess.Popen(in_ns(ns, upload_command(server, slow_source, scheme, f"slow-{i}.bin",
                                                       client, rate=256 * 1024)),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
             for i, client in enumerate(rotation.take(4))]
    try:
        time.sleep(1.0)  # the uploads are under way
        times = get_times(ns, server, scheme, rotation.take(count))
        if any(p.poll() is not None for p in procs):
            raise RuntimeError(f"{server} {scheme}: a slow upload ended before the GETs did")
    finally:
        for p in procs:
            p.terminate()
        for p in procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait(timeout=10)
    time.sleep(0.5)  # the server lets go of the cut uploads
    return times


def rss_kib(pids):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
    return total


def idle_connections(ns, server, pids, scheme, sources):
    """The server's resident memory with no connection and with one idle
    connection per source address; fails unless every connection is still
    open after the reading."""
    time.sleep(0.5)
    before = rss_kib(pids)
    proc = subprocess.Popen(client_command(ns, "idle", scheme, port_of(server, scheme), ",".join(sources)),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        ready, _, _ = select.select([proc.stdout], [], [], 20)
        if not ready or proc.stdout.readline().strip() != "ready":
            raise RuntimeError(f"{server} {scheme}: idle connections not opened")
        time.sleep(0.1)  # each connection's thread (or event) has settled
        after = rss_kib(pids)
        out = proc.communicate("close\n", timeout=30)[0].split()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(timeout=10)
    if out[:1] != ["open"] or int(out[1]) != len(sources):
        raise RuntimeError(f"{server} {scheme}: idle connections closed early ({out})")
    return before, after


def idle_connection_kib(ns, server, pids, scheme, rotation, count, tries=3):
    """What one idle connection costs once the server has served as many at
    once before: the rise in resident memory with count idle connections, per
    connection, measured on a later batch than the first. The first batch
    also pays for what stays after it (the C library's per-thread allocation
    arenas, cached thread stacks); the peak RSS cases count that. A batch that
    the server began to close before the reading is tried again; NaN when
    none of tries holds."""
    measured = 0
    for attempt in range(tries + 1):
        try:
            before, after = idle_connections(ns, server, pids, scheme, rotation.take(count))
        except RuntimeError as e:
            print(f"note: {e}", file=sys.stderr, flush=True)
            continue
        measured += 1
        if measured == 2:
            return (after - before) / count
    return float("nan")


def same_bytes(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def summary(values):
    values = [v for v in values if v == v] or [float("nan")]  # NaN: not measured
    return statistics.median(values), min(values), max(values)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def start_program(ns, binary, site, profile, offered=()):
    """Starts the program (offering the files named) and waits until it
    serves; True when HTTPS answers too."""
    program = Program(ns, binary, site, profile, offered)
    wait_for_port(ns, f"http://{ADDRESS}/")
    # The secure service provisions its certificate first, which takes a moment.
    return program, answers(ns, f"https://{ADDRESS}/", insecure=True, seconds=20)


def targets(big, at_once):
    """What each case should reach. ("ratio", case, higher is better, bound):
    the ratio of the case's two sides (the program over nginx, or its
    resumable path over its form upload); ("self", case, idle case, bound): the program's figure
    over its own idle one, at most bound; ("MiB", case, bound): the program's
    own figure, at most bound."""
    out = [
        ("ratio", f"upload {big} HTTP (MB/s)", True, 1.2),
        ("ratio", f"upload {big} HTTPS (MB/s)", True, 1.2),
        ("ratio", f"peak RSS during {big} HTTP (MiB)", False, 1.0),
        ("ratio", f"peak RSS during {big} HTTPS (MiB)", False, 1.0),
        ("ratio", "GET / HTTP, new connection (req/s)", True, 0.5),
    ]
    for count, label in at_once:
        if count != 16:
            out += [("ratio", f"upload {count} x {label} at once {s} (MB/s)", True, 1.0)
                    for s in ("HTTP", "HTTPS")]
    out += [
        ("ratio", "GET / HTTPS, new connection (req/s)", True, 0.8),
        ("ratio", "GET / HTTPS keep-alive (req/s)", True, 0.9),
    ]
    out += [("ratio", resumable_case(big, s), True, 0.9) for s in ("HTTP", "HTTPS")]
    out += [("ratio", f"download {big} {s} (MB/s)", True, 1.0) for s in ("HTTP", "HTTPS")]
    for s in ("HTTP", "HTTPS"):
        for figure in ("median", "worst"):
            out.append(("self", f"GET / {s} during 4 slow uploads, {figure} (ms)",
                        f"GET / {s} idle, {figure} (ms)", 2.0))
    for s in ("HTTP", "HTTPS"):
        out.append(("MiB", f"peak RSS during {big} {s} (MiB)", 8.0))
        out += [("MiB", f"peak RSS, 16 x {label} at once {s} (MiB)", 24.0)
                for count, label in at_once if count == 16]
    return out


def ratios(results, case):
    """The case's first side over its second, round by round."""
    a, b = results[case].values()
    return [x / y if y else float("inf") for x, y in zip(a, b)]


def print_table(results, goals):
    # One table for each pair of sides compared (the program against nginx,
    # its resumable path against its form upload), in the order measured.
    width = max([57] + [len(case) for case in results])
    tables = {}
    for case, by_side in results.items():
        if len(by_side) != 2:
            raise RuntimeError(f"case {case} has sides {list(by_side)}")
        tables.setdefault(tuple(by_side), []).append(case)
    for n, (sides, cases) in enumerate(tables.items()):
        print(("\n" if n else "") + f"{'case':{width}} {sides[0] + ' median [min-max]':>30} "
              f"{sides[1] + ' median [min-max]':>30} {'ratio median [min-max]':>24}")
        for case in cases:
            fa, fb = (summary(values) for values in results[case].values())
            fr = summary(ratios(results, case))
            cells = [f"{f[0]:.2f} [{f[1]:.2f}-{f[2]:.2f}]" for f in (fa, fb)]
            print(f"{case:{width}} {cells[0]:>30} {cells[1]:>30} "
                  f"{f'{fr[0]:.2f} [{fr[1]:.2f}-{fr[2]:.2f}]':>24}")
    print()
    for goal in goals:
        kind, case = goal[0], goal[1]
        if case not in results:
            print(f"target {case}: not measured")
            continue
        if kind == "ratio":
            higher, bound = goal[2], goal[3]
            ratio = summary(ratios(results, case))[0]
            met = ratio >= bound if higher else ratio <= bound
            sign = ">=" if higher else "<="
            print(f"target {case}: ratio {ratio:.2f} {sign} {bound}: {'met' if met else 'MISSED'}")
        elif kind == "self":
            idle, bound = goal[2], goal[3]
            own = [x / y if y else float("inf")
                   for x, y in zip(results[case]["brindleway"], results[idle]["brindleway"])]
            ratio = summary(own)[0]
            print(f"target {case}: {ratio:.2f} x idle <= {bound}: {'met' if ratio <= bound else 'MISSED'}")
        else:
            bound = goal[2]
            value = summary(results[case]["brindleway"])[0]
            print(f"target {case}: {value:.2f} MiB <= {bound}: {'met' if value <= bound else 'MISSED'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="small files, one round: a smoke run")
    parser.add_argument("--only", default=",".join(CASE_GROUPS),
                        help="the groups of cases to run, comma-separated, out of " + ", ".join(CASE_GROUPS))
    args = parser.parse_args()
    chosen = set(args.only.split(","))
    if not chosen <= set(CASE_GROUPS):
        parser.error("--only: unknown " + ", ".join(sorted(chosen - set(CASE_GROUPS))))
    # Only the resumable case leaves nginx out: it compares two of the program's paths.
    with_nginx = bool(chosen - {"resumable"})
    rounds = 1 if args.quick else args.rounds
    sizes = [("64 MiB", 64 * MIB)] if args.quick else [("1 GiB", GIB), ("100 MiB", 100 * MIB)]
    # Uploads at once: how many, and the size of each (the same source file).
    # Peak RSS does not grow with the file, so the 16 are smaller.
    at_once = ([(2, "16 MiB", 16 * MIB), (8, "4 MiB", 4 * MIB), (16, "2 MiB", 2 * MIB)] if args.quick
               else [(2, "512 MiB", 512 * MIB), (8, "128 MiB", 128 * MIB), (16, "32 MiB", 32 * MIB)])
    new_seconds = 3 if args.quick else 10
    gets = 50  # GET / requests timed idle and during slow uploads
    idle_count = 50
    began = time.monotonic()

    work = tempfile.mkdtemp(prefix="bwbench.", dir="/var/tmp")
    profile = os.path.join(work, "profile")
    os.makedirs(os.path.join(profile, "Downloads"))
    binary = os.path.abspath(args.binary)
    ns = Namespace()
    program = nginx = None
    try:
        # nginx is handed a ready certificate; the program makes its own on its
        # first run and reuses it afterwards, so the measured run is a second one.
        program, secure = start_program(ns.name, binary, args.site, profile)
        program.stop()
        program, secure = start_program(ns.name, binary, args.site, profile)
        ns.add_clients()
        page = subprocess.run(in_ns(ns.name, ["curl", "-s", f"http://{ADDRESS}/"]),
                              capture_output=True).stdout
        if with_nginx:
            nginx = Nginx(ns.name, os.path.join(work, "nginx"), page)
            wait_for_port(ns.name, f"http://{ADDRESS}:{NGINX_HTTP}/")
        schemes = ("http", "https") if secure else ("http",)
        if not secure:
            print("note: the program does not answer HTTPS on port 443; HTTPS cases skipped",
                  file=sys.stderr, flush=True)

        needed = []
        if "uploads" in chosen:
            needed += sizes
        if "resumable" in chosen or "downloads" in chosen:
            needed += sizes[:1]
        if "at-once" in chosen:
            needed += [(label, size) for _, label, size in at_once]
        if "slow-uploads" in chosen:
            needed += [("slow", 8 * MIB)]
        sources = {}
        for label, size in needed:
            if label in sources:
                continue
            path = os.path.join(work, f"source-{size}.bin")
            run(["head", "-c", str(size), "/dev/urandom"], stdout=open(path, "wb"))
            sources[label] = path
        warmup = os.path.join(work, "warmup.bin")
        run(["head", "-c", str(MIB), "/dev/urandom"], stdout=open(warmup, "wb"))

        servers = {"brindleway": program}
        stored = {"brindleway": os.path.join(profile, "Downloads")}
        if nginx:
            servers["nginx"] = nginx
            stored["nginx"] = nginx.uploads
        pieces = []
        if "resumable" in chosen:
            pieces = piece_files(sources[sizes[0][0]], os.path.join(work, "pieces"), PIECE)
        results = {}  # case -> server -> [values]
        rotation = Rotation(CLIENTS)

        def progress(text):
            print(f"{(time.monotonic() - began) / 60:4.1f} min  {text}", file=sys.stderr, flush=True)

        def record(case, server, value):
            results.setdefault(case, {}).setdefault(server, []).append(value)

        def measure_resumable(r):
            """The large file into the program twice, through the resumable
            path in pieces and as one form upload, over each scheme."""
            label, size = sizes[0]
            for scheme in schemes:
                S = scheme.upper()
                for path in ("resumable", "form"):
                    settle_memory(work, size)
                    name = f"{path}-{r}.bin"
                    pids = program.pids
                    cpu0 = cpu_seconds(pids)
                    if path == "resumable":
                        seconds, rows = resumable_upload(ns.name, pieces, scheme, name)
                    else:
                        seconds = upload(ns.name, "brindleway", sources[label], scheme, name)
                    cpu = cpu_seconds(pids) - cpu0
                    target = os.path.join(stored["brindleway"], name)
                    if os.path.getsize(target) != size:
                        raise RuntimeError(f"{path} {scheme} stored {os.path.getsize(target)} bytes of {size}")
                    if r == 0 and not same_bytes(sources[label], target):
                        raise RuntimeError(f"{path} {scheme} stored {name} wrongly")
                    os.unlink(target)
                    record(resumable_case(label, S), path, size / seconds / 1e6)
                    record(resumable_case(label, S, "CPU s/GiB"), path, cpu / (size / GIB))
                    if path == "resumable":
                        note_pieces(f"round {r + 1} {S}", rows, seconds)
                    else:
                        print(f"note: round {r + 1} {S} form upload: {seconds * 1000:.0f} ms",
                              file=sys.stderr, flush=True)

        # Both servers run every path once before anything is measured, so
        # round 1 finds them in the same state as the later rounds.
        for scheme in schemes:
            for server in servers:
                upload(ns.name, server, warmup, scheme, "warmup.bin")
                os.unlink(os.path.join(stored[server], "warmup.bin"))
                names = ["warmup-0.bin", "warmup-1.bin"]
                uploads_at_once(ns.name, server, warmup, scheme, names, rotation.take(2))
                for name in names:
                    os.unlink(os.path.join(stored[server], name))
            if "resumable" in chosen:
                resumable_upload(ns.name, [warmup], scheme, "warmup.bin")
                os.unlink(os.path.join(stored["brindleway"], "warmup.bin"))

        disk = durable_write_mbs(work, sizes[0][1])
        load_before = load_average()
        for r in range(rounds):
            if "uploads" in chosen:
                for label, size in sizes:
                    for scheme in schemes:
                        for server in ("brindleway", "nginx"):
                            settle_memory(work, size)
                            name = f"bench-{r}.bin"
                            pids = servers[server].pids
                            reset_peak_rss(pids)
                            cpu0 = cpu_seconds(pids)
                            seconds = upload(ns.name, server, sources[label], scheme, name)
                            cpu = cpu_seconds(pids) - cpu0
                            target = os.path.join(stored[server], name)
                            if r == 0 and not same_bytes(sources[label], target):
                                raise RuntimeError(f"{server} stored {name} wrongly")
                            os.unlink(target)
                            record(f"upload {label} {scheme.upper()} (MB/s)", server, size / seconds / 1e6)
                            record(f"upload {label} {scheme.upper()} (CPU s/GiB)", server, cpu / (size / GIB))
                            if size == sizes[0][1]:
                                record(f"peak RSS during {label} {scheme.upper()} (MiB)", server,
                                       peak_rss_kib(pids) / 1024)
                                record(f"private RSS after {label} {scheme.upper()} (MiB)", server,
                                       private_rss_kib(pids) / 1024)
            if "pages" in chosen:
                pages = [
                    ("brindleway", f"http://{ADDRESS}/", True, "GET / HTTP, new connection (req/s)"),
                    ("nginx", f"http://{ADDRESS}:{NGINX_HTTP}/", True, "GET / HTTP, new connection (req/s)"),
                ]
                if secure:
                    pages += [
                        ("brindleway", f"https://{ADDRESS}/", False, "GET / HTTPS keep-alive (req/s)"),
                        ("nginx", f"https://{ADDRESS}:{NGINX_HTTPS}/", False, "GET / HTTPS keep-alive (req/s)"),
                    ]
                for server, url, close, case in pages:
                    record(case, server, wrk_rate(ns.name, url, close))
                progress(f"round {r + 1}: single uploads and page rates done")
            if "resumable" in chosen:
                measure_resumable(r)
                progress(f"round {r + 1}: resumable uploads against form uploads done")
            if "at-once" in chosen:
                for count, label, size in at_once:
                    for scheme in schemes:
                        for server in ("brindleway", "nginx"):
                            settle_memory(work, count * size)
                            names = [f"at-once-{r}-{i}.bin" for i in range(count)]
                            paths = [os.path.join(stored[server], name) for name in names]
                            pids = servers[server].pids
                            reset_peak_rss(pids)
                            first, last = uploads_at_once(ns.name, server, sources[label], scheme, names,
                                                          rotation.take(count))
                            peak = peak_rss_kib(pids)
                            # The program answers each upload once its file is on
                            # disk; nginx's files are flushed after its last answer,
                            # and that flush counts in its durable figure.
                            answered = last
                            if server == "nginx":
                                flush_files(paths)
                                last = time.monotonic()
                            if r == 0:
                                for path in paths:
                                    if not same_bytes(sources[label], path):
                                        raise RuntimeError(f"{server} stored {path} wrongly")
                            for path in paths:
                                os.unlink(path)
                            S = scheme.upper()
                            if count != 16:
                                record(f"upload {count} x {label} at once {S} (MB/s)", server,
                                       count * size / (last - first) / 1e6)
                                record(f"upload {count} x {label} at once {S}, nginx unflushed (MB/s)",
                                       server, count * size / (answered - first) / 1e6)
                            record(f"peak RSS, {count} x {label} at once {S} (MiB)", server, peak / 1024)
                progress(f"round {r + 1}: uploads at once done")
            if "new-connections" in chosen and secure:
                for server in ("brindleway", "nginx"):
                    record("GET / HTTPS, new connection (req/s)", server,
                           new_connection_rate(ns.name, server, new_seconds))
                progress(f"round {r + 1}: new HTTPS connections done")
            if "slow-uploads" in chosen:
                for scheme in schemes:
                    for server in ("brindleway", "nginx"):
                        S = scheme.upper()
                        idle = get_times(ns.name, server, scheme, rotation.take(gets))
                        busy = get_times_during_slow_uploads(ns.name, server, scheme, sources["slow"],
                                                             rotation, gets)
                        record(f"GET / {S} idle, median (ms)", server, statistics.median(idle))
                        record(f"GET / {S} idle, worst (ms)", server, max(idle))
                        record(f"GET / {S} during 4 slow uploads, median (ms)", server, statistics.median(busy))
                        record(f"GET / {S} during 4 slow uploads, worst (ms)", server, max(busy))
                progress(f"round {r + 1}: GET / during slow uploads done")
            if "small-files" in chosen:
                for scheme in schemes:
                    S = scheme.upper()
                    for workers, how in ((1, "one after another"), (SMALL_AT_ONCE, f"{SMALL_AT_ONCE} at once")):
                        case = f"{SMALL_COUNT:,} x {SMALL_SIZE // 1000} KB {S}, {how} (files/s)"
                        for server, kind in (("brindleway", "resumable"), ("nginx", "put")):
                            seconds, requests = small_files(ns.name, server, scheme, kind, workers)
                            record(case, server, SMALL_COUNT / seconds)
                            progress(f"{case} {server}: {seconds:.2f} s, {requests} requests")
                    seconds, _ = small_files(ns.name, "brindleway", scheme, "resumable", SMALL_AT_ONCE)
                    one, _ = small_files(ns.name, "brindleway", scheme, "one", 1)
                    record(f"{SMALL_COUNT:,} x {SMALL_SIZE // 1000} KB {S} as a folder vs as one file (s)",
                           "folder", seconds)
                    record(f"{SMALL_COUNT:,} x {SMALL_SIZE // 1000} KB {S} as a folder vs as one file (s)",
                           "one file", one)
                    progress(f"{S}: the folder in {seconds:.2f} s, the same bytes as one file in {one:.2f} s")
                    for entry in os.listdir(stored["brindleway"]):
                        path = os.path.join(stored["brindleway"], entry)
                        shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)
                progress(f"round {r + 1}: small files done")
            if "idle" in chosen:
                for scheme in schemes:
                    for server in ("brindleway", "nginx"):
                        extra = ", after its handshake" if scheme == "https" else ""
                        record(f"one idle {scheme.upper()} connection{extra} (KiB)", server,
                               idle_connection_kib(ns.name, server, servers[server].pids, scheme,
                                                   rotation, idle_count))
            progress(f"round {r + 1} of {rounds} done")

        if "downloads" in chosen:
            # The program again, now offering the large file from its command
            # line; nginx serves the same file (a hard link) from a static
            # location with sendfile on. Rounds of their own after the
            # others', so no other case meets an index that lists an offer.
            label, size = sizes[0]
            source = sources[label]
            os.link(source, os.path.join(nginx.downloads, "download.bin"))
            program.stop()
            ns.remove_clients()
            program, secure = start_program(ns.name, binary, args.site, profile, offered=[source])
            servers["brindleway"] = program
            schemes = ("http", "https") if secure else ("http",)
            offer = offered_id(ns.name)
            # Each server sends the file once over each scheme before the
            # rounds, checked whole against the source; it is in the page
            # cache from then on for both.
            want = file_sha256(source)
            for scheme in schemes:
                for server in servers:
                    got = downloaded_sha256(ns.name, download_url(server, scheme, offer, "download.bin"))
                    if got != want:
                        raise RuntimeError(f"{server} {scheme} sent other bytes than the file's")
            for r in range(rounds):
                for scheme in schemes:
                    S = scheme.upper()
                    for server in ("brindleway", "nginx"):
                        pids = servers[server].pids
                        reset_peak_rss(pids)
                        cpu0 = cpu_seconds(pids)
                        seconds = download(ns.name, download_url(server, scheme, offer, "download.bin"), size)
                        cpu = cpu_seconds(pids) - cpu0
                        record(f"download {label} {S} (MB/s)", server, size / seconds / 1e6)
                        record(f"download {label} {S} (CPU s/GiB)", server, cpu / (size / GIB))
                        record(f"peak RSS during download {label} {S} (MiB)", server, peak_rss_kib(pids) / 1024)
                progress(f"downloads round {r + 1} of {rounds} done")

        goals = targets(sizes[0][0], [(count, label) for count, label, _ in at_once])
        if args.only != parser.get_default("only"):
            goals = [goal for goal in goals if goal[1] in results]
        print_table(results, goals)
        left = sorted(os.listdir(stored["brindleway"]))
        if left:
            print(f"\nleft in the program's Downloads folder after the run: {', '.join(left)}")
        print(f"\ndisk: {sizes[0][0]} written and flushed by dd at {disk:.0f} MB/s" +
              (" (nginx's PUT answers before its file is flushed; the program's after)" if nginx else ""))
        print(f"\n{rounds} round(s) in {(time.monotonic() - began) / 60:.1f} min; "
              f"load average before the rounds {load_before}, after {load_average()} "
              f"(other work on this machine shows as spread)")
    finally:
        if program:
            program.stop()
        if nginx:
            nginx.stop()
        ns.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if sys.argv[1:2] == ["client"]:
        client_main(sys.argv[2:])
    else:
        main()
