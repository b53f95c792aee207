#!/usr/bin/env python3
"""Benchmarks the program against nginx, both in one private network namespace
on the same address, rounds interleaved (A B A B ...) so the machine's drift
cancels out in the per-round ratio. Started by bench/run."""

import argparse
import fcntl
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

# Lives only inside the namespace this script creates.
ADDRESS = "10.203.0.2"
NGINX_HTTP = 8080
NGINX_HTTPS = 8443
MIB = 1024 * 1024
GIB = 1024 * MIB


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

    def close(self):
        subprocess.run(["ip", "netns", "del", self.name], check=False)
        subprocess.run(["ip", "netns", "del", self.peer], check=False)


class Program:
    """The program under a 120x30 pseudo-terminal, its screen output drained."""

    def __init__(self, ns, binary, site, profile):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 120, 0, 0))
        env = {"HOME": profile, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "TERM": "xterm-256color", "LANG": "C.UTF-8"}

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(in_ns(ns, [binary]), stdin=slave, stdout=slave,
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
        # The worker runs as root, like the program, so both write into the
        # same private work folder.
        with open(conf, "w") as f:
            f.write(f"""
user root;
worker_processes 1;
daemon on;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {work}/body_temp;
  client_max_body_size 0;
  server {{
    listen {ADDRESS}:{NGINX_HTTP};
    listen {ADDRESS}:{NGINX_HTTPS} ssl;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    root {self.root};
    location /up/ {{ dav_methods PUT; create_full_put_path on; }}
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


def upload(ns, server, source, scheme, name):
    if server == "brindleway":
        url = f"{scheme}://{ADDRESS}/upload"
        cmd = ["curl", "-s", "-k", "-o", "/dev/null", "-w", "%{time_total} %{http_code}",
               "-F", f"file=@{source};filename={name}", url]
    else:
        port = NGINX_HTTP if scheme == "http" else NGINX_HTTPS
        url = f"{scheme}://{ADDRESS}:{port}/up/{name}"
        cmd = ["curl", "-s", "-k", "-o", "/dev/null", "-w", "%{time_total} %{http_code}",
               "-T", source, url]
    out = subprocess.run(in_ns(ns, cmd), capture_output=True, text=True, timeout=1800).stdout
    seconds, code = out.split()
    if code not in ("200", "201", "204"):
        raise RuntimeError(f"{server} {scheme} upload answered {code}")
    return float(seconds)


def wrk_rate(ns, url, close):
    cmd = ["wrk", "-t1", "-c1", "-d10s"]
    if close:
        cmd += ["-H", "Connection: close"]
    out = subprocess.run(in_ns(ns, cmd + [url]), capture_output=True, text=True, timeout=60).stdout
    m = re.search(r"Requests/sec:\s+([\d.]+)", out)
    return float(m.group(1)) if m else 0.0


def same_bytes(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def summary(values):
    return statistics.median(values), min(values), max(values)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def start_program(ns, binary, site, profile):
    """Starts the program and waits until it serves; True when HTTPS answers too."""
    program = Program(ns, binary, site, profile)
    wait_for_port(ns, f"http://{ADDRESS}/")
    # The secure service provisions its certificate first, which takes a moment.
    return program, answers(ns, f"https://{ADDRESS}/", insecure=True, seconds=20)


# case, how a value compares (higher is better: True), target ratio or None.
TARGETS = (
    ("upload 1 GiB HTTP (MB/s)", True, 1.2),
    ("upload 1 GiB HTTPS (MB/s)", True, 1.2),
    ("peak RSS during 1 GiB HTTP (MiB)", False, 1.0),
    ("peak RSS during 1 GiB HTTPS (MiB)", False, 1.0),
    ("GET / HTTP, new connection (req/s)", True, 0.5),
)


def print_table(results):
    print(f"{'case':40} {'brindleway median [min-max]':>30} {'nginx median [min-max]':>30} "
          f"{'ratio median [min-max]':>24}")
    for case, by_server in results.items():
        a, b = by_server["brindleway"], by_server["nginx"]
        ratios = [x / y if y else float("inf") for x, y in zip(a, b)]
        fa, fb, fr = summary(a), summary(b), summary(ratios)
        cells = [f"{f[0]:.2f} [{f[1]:.2f}-{f[2]:.2f}]" for f in (fa, fb)]
        print(f"{case:40} {cells[0]:>30} {cells[1]:>30} "
              f"{f'{fr[0]:.2f} [{fr[1]:.2f}-{fr[2]:.2f}]':>24}")
    print()
    for case, higher, target in TARGETS:
        if case not in results:
            print(f"target {case}: not measured")
            continue
        a, b = results[case]["brindleway"], results[case]["nginx"]
        ratio = statistics.median([x / y if y else float("inf") for x, y in zip(a, b)])
        met = ratio >= target if higher else ratio <= target
        sign = ">=" if higher else "<="
        print(f"target {case}: ratio {ratio:.2f} {sign} {target}: {'met' if met else 'MISSED'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="small files, one round: a smoke run")
    args = parser.parse_args()
    rounds = 1 if args.quick else args.rounds
    sizes = [("64 MiB", 64 * MIB)] if args.quick else [("1 GiB", GIB), ("100 MiB", 100 * MIB)]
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
        page = subprocess.run(in_ns(ns.name, ["curl", "-s", f"http://{ADDRESS}/"]),
                              capture_output=True).stdout
        nginx = Nginx(ns.name, os.path.join(work, "nginx"), page)
        wait_for_port(ns.name, f"http://{ADDRESS}:{NGINX_HTTP}/")
        schemes = ("http", "https") if secure else ("http",)
        if not secure:
            print("note: the program does not answer HTTPS on port 443; HTTPS cases skipped",
                  file=sys.stderr, flush=True)

        sources = {}
        for label, size in sizes:
            path = os.path.join(work, f"source-{size}.bin")
            run(["head", "-c", str(size), "/dev/urandom"], stdout=open(path, "wb"))
            sources[label] = path
        warmup = os.path.join(work, "warmup.bin")
        run(["head", "-c", str(MIB), "/dev/urandom"], stdout=open(warmup, "wb"))

        servers = {"brindleway": program, "nginx": nginx}
        stored = {"brindleway": os.path.join(profile, "Downloads"), "nginx": nginx.uploads}
        results = {}  # case -> server -> [values]

        def record(case, server, value):
            results.setdefault(case, {}).setdefault(server, []).append(value)

        # Both servers run every path once before anything is measured, so
        # round 1 finds them in the same state as the later rounds.
        for scheme in schemes:
            for server in ("brindleway", "nginx"):
                upload(ns.name, server, warmup, scheme, "warmup.bin")
                os.unlink(os.path.join(stored[server], "warmup.bin"))

        disk = durable_write_mbs(work, sizes[0][1])
        load_before = load_average()
        for r in range(rounds):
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
            print(f"round {r + 1} of {rounds} done", file=sys.stderr, flush=True)

        print_table(results)
        print(f"\ndisk: {sizes[0][0]} written and flushed by dd at {disk:.0f} MB/s "
              "(nginx's PUT answers before its file is flushed; the program's after)")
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
    main()
