"""Private network namespaces for one test.

The program runs in a namespace of its own with one or two veth ends that
carry the test addresses. The other ends live in a second namespace made for
the same test, so no address ever reaches the host's network and every byte a
test sends stays between namespaces the test created.
"""

import ctypes
import itertools
import os
import signal
import socket
import subprocess
import threading
import time

CLONE_NEWNET = 0x40000000
_counter = itertools.count()
_libc = ctypes.CDLL(None, use_errno=True)


def _ip(*args, check=True):
    return subprocess.run(["ip", *args], capture_output=True, text=True, timeout=20, check=check)


class Namespace:
    """A namespace holding loopback and one veth end per address (a /24 each)."""

    def __init__(self, addresses):
        self.addresses = list(addresses)
        tag = f"{os.getpid() % 100000}x{next(_counter)}"
        self.name = f"bwe2e-{tag}"
        self.peer = f"{self.name}p"
        self._created = []
        try:
            for ns in (self.name, self.peer):
                _ip("netns", "add", ns)
                self._created.append(ns)
            _ip("-n", self.name, "link", "set", "lo", "up")
            for index, address in enumerate(self.addresses):
                inner, outer = f"bwv{index}", f"bwv{index}p"
                _ip("link", "add", inner, "netns", self.name, "type", "veth",
                    "peer", "name", outer, "netns", self.peer)
                _ip("-n", self.name, "addr", "add", f"{address}/24", "dev", inner)
                _ip("-n", self.name, "link", "set", inner, "up")
                # The far end must be up too, or the near end is not running.
                _ip("-n", self.peer, "link", "set", outer, "up")
            self._wait_running()
        except BaseException:
            self.close()
            raise

    def _wait_running(self, timeout=10.0):
        """A veth end reports carrier a moment after both ends are up; the
        program only counts interfaces that are running."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = _ip("-n", self.name, "-o", "link", "show", "up").stdout
            running = [line for line in out.splitlines() if "bwv" in line and "LOWER_UP" in line and "state UP" in line]
            if len(running) == len(self.addresses):
                return
            time.sleep(0.02)
        raise AssertionError(f"the veth ends of {self.name} did not come up")

    def argv(self, argv):
        return ["ip", "netns", "exec", self.name, *argv]

    def run(self, argv, timeout=30, **kwargs):
        """Runs a command inside the namespace and returns the CompletedProcess."""
        kwargs.setdefault("capture_output", True)
        return subprocess.run(self.argv(argv), timeout=timeout, **kwargs)

    def socket(self, family=socket.AF_INET, kind=socket.SOCK_STREAM):
        """A socket created inside the namespace; it stays there whichever
        thread uses it afterwards."""
        result = {}

        def make():
            fd = os.open(f"/run/netns/{self.name}", os.O_RDONLY)
            try:
                if _libc.setns(fd, CLONE_NEWNET) != 0:
                    result["error"] = OSError(ctypes.get_errno(), "setns failed")
                    return
                result["socket"] = socket.socket(family, kind)
            finally:
                os.close(fd)

        worker = threading.Thread(target=make)
        worker.start()
        worker.join(10)
        if "error" in result:
            raise result["error"]
        return result["socket"]

    def connect(self, address, port, timeout=5.0):
        sock = self.socket()
        sock.settimeout(timeout)
        try:
            sock.connect((address, port))
        except BaseException:
            sock.close()
            raise
        return sock

    def listeners(self, port):
        """The local addresses with a TCP socket listening on port, asked
        without sending a single packet."""
        out = self.run(["ss", "-Hltn", f"sport = :{port}"], timeout=10, text=True)
        return {line.split()[3].rsplit(":", 1)[0] for line in out.stdout.splitlines() if line.strip()}

    def listening(self, address, port):
        return address in self.listeners(port)

    def wait_listening(self, address, port, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.listening(address, port):
                return True
            time.sleep(0.05)
        return False

    def pids(self):
        out = _ip("netns", "pids", self.name, check=False)
        return [int(p) for p in out.stdout.split()]

    def close(self):
        # Only processes this test started can live in its namespace.
        if self.name in self._created:
            for _ in range(20):
                pids = self.pids()
                if not pids:
                    break
                for pid in pids:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                time.sleep(0.05)
        for ns in reversed(self._created):
            _ip("netns", "del", ns, check=False)
        self._created = []
