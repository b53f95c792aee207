"""A few addresses cannot shut the others out. Unfinished uploads of four
addresses leave room for a fifth and hold no open file while they wait;
appends that bring no bytes do not keep an upload; a full table gives the
entry of the upload left alone the longest. Slow request heads from eight
addresses, eight connections each, do not keep a ninth address waiting for
its pages, on either service."""

import errno
import os
import threading
import time

import pytest

from harness.clients import parse_response, read_one_response, read_until_closed, request_bytes, service_connect
from harness.netns import _ip
from harness.resumable import append, ask, creation, head
from harness.scenarios import secure_ready
from test_resumable import assert_bare, create, state, temporary_files, wait_until

ADDRESS = "10.77.1.2"
VISITOR = "10.77.1.90"


def add_sources(run, count, first=20):
    """count more client addresses in the namespace; their dotted texts."""
    sources = [f"10.77.1.{first + number}" for number in range(count)]
    for source in sources:
        _ip("-n", run.ns.name, "addr", "add", f"{source}/24", "dev", "bwv0")
    return sources


def open_temporary_files(run):
    """How many of the program's open files are temporary upload files."""
    fd_folder = f"/proc/{run.term.process.pid}/fd"
    count = 0
    for fd in os.listdir(fd_folder):
        try:
            count += os.readlink(f"{fd_folder}/{fd}").endswith(".tmp")
        except FileNotFoundError:
            pass
    return count


def test_four_full_shares_leave_room_for_a_fifth_address_and_keep_no_file_open(launch):
    run = launch().wait_ready()
    sources = add_sources(run, 5)
    targets = [create(run, 80, f"t{number}.bin", length=10, source=sources[number // 16]) for number in range(64)]
    assert len(temporary_files(run)) == 64
    assert open_temporary_files(run) == 0
    # Each of the four is at its share; the fifth starts one at once.
    _, refused = ask(run, 80, creation(ADDRESS, "t64.bin", length=10), source=sources[0])
    assert_bare(refused, 80, 429)
    create(run, 80, "fifth.bin", length=10, source=sources[4])
    # An append gives its file back when it ends.
    _, appended = ask(run, 80, append(ADDRESS, targets[0], 0, b"abc"), source=sources[0])
    assert_bare(appended, 80, 204)
    assert open_temporary_files(run) == 0
    assert state(run, 80, targets[0], source=sources[0]).header("Upload-Offset") == "3"


def test_appends_without_bytes_do_not_keep_an_upload(launch):
    run = secure_ready(launch(env={"BW_TEST_RESUMABLE_MAX_AGE_MS": "3000"}))
    starved = create(run, 80, "starved.bin", length=100)
    fed = create(run, 80, "fed.bin", length=100)
    created = time.monotonic()
    gone_after = None
    # Empty appends every 0.3 s, on both services, and a byte now and then
    # for the other upload: only the bytes count.
    for round_number in range(40):
        port = 443 if round_number % 2 else 80
        _, answer = ask(run, port, append(ADDRESS, starved, 0))
        if answer.status == 404:
            gone_after = time.monotonic() - created
            break
        assert_bare(answer, port, 204)
        if round_number % 3 == 0:
            _, fed_answer = ask(run, 80, append(ADDRESS, fed, round_number // 3, b"x"))
            assert_bare(fed_answer, 80, 204)
        time.sleep(0.3)
    assert gone_after is not None, "empty appends kept the upload"
    assert 2.5 <= gone_after < 6, gone_after
    assert [path.name for path in temporary_files(run)] == ["fed.bin.tmp"]
    assert_bare(state(run, 443, fed), 443, 204)


def test_a_full_table_gives_the_entry_of_the_upload_left_alone_longest(launch):
    run = launch(env={"BW_TEST_RESUMABLE_ROOM_IDLE_MS": "4000"}).wait_ready()
    sources = add_sources(run, 9)
    targets = [create(run, 80, f"t{number}.bin", length=10, source=sources[number // 16]) for number in range(128)]
    filled = time.monotonic()
    _, refused = ask(run, 80, creation(ADDRESS, "new.bin", length=10), source=sources[8])
    assert_bare(refused, 80, 503)
    # The oldest one stores a byte: the second oldest is now the idlest.
    _, appended = ask(run, 80, append(ADDRESS, targets[0], 0, b"a"), source=sources[0])
    assert_bare(appended, 80, 204)
    made = None
    for _ in range(60):
        _, answer = ask(run, 80, creation(ADDRESS, "new.bin", length=10), source=sources[8])
        if answer.status == 201:
            made = time.monotonic()
            break
        assert_bare(answer, 80, 503)
        time.sleep(0.2)
    assert made is not None, "no entry made room"
    assert made - filled < 8
    assert_bare(state(run, 80, targets[1], source=sources[0]), 80, 404)
    kept = state(run, 80, targets[0], source=sources[0])
    assert_bare(kept, 80, 204)
    assert kept.header("Upload-Offset") == "1"
    assert_bare(state(run, 80, targets[2], source=sources[0]), 80, 204)
    assert len(temporary_files(run)) == 128
    assert "t1.bin.tmp" not in {path.name for path in temporary_files(run)}


class SlowHeads:
    """Eight connections from each source that send their request head (or,
    on 443, their TLS handshake) one byte a second, and reconnect when the
    program closes one. Runs on a thread of its own until stopped."""

    def __init__(self, run, port, sources, per_source=8, bound=90):
        self.run = run
        self.port = port
        self.sources = sources
        self.per_source = per_source
        self.bound = bound
        self.stop = threading.Event()
        self.reconnects = 0
        self.sockets = {}
        self.thread = threading.Thread(target=self._drive)

    def _first_bytes(self):
        if self.port == 443:
            # A handshake record announcing 512 bytes, which never all come.
            return b"\x16\x03\x01\x02\x00\x01"
        return f"GET / HTTP/1.1\r\nHost: {ADDRESS}\r\nX-Slow: ".encode()

    def _connect(self, key):
        source = self.sources[key[0]]
        sock = self.run.ns.socket()
        try:
            sock.settimeout(1)
            sock.bind((source, 0))
            sock.connect((self.run.chosen, self.port))
            sock.sendall(self._first_bytes())
            sock.setblocking(False)
        except OSError:
            sock.close()
            self.sockets.pop(key, None)
            return
        self.sockets[key] = sock

    def _closed(self, sock):
        try:
            return sock.recv(1) == b""
        except BlockingIOError:
            return False
        except OSError:
            return True

    def _drive(self):
        keys = [(s, n) for s in range(len(self.sources)) for n in range(self.per_source)]
        for key in keys:
            self._connect(key)
        ends = time.monotonic() + self.bound
        while not self.stop.is_set() and time.monotonic() < ends:
            for key in keys:
                sock = self.sockets.get(key)
                if sock is None or self._closed(sock):
                    if sock is not None:
                        sock.close()
                    self.reconnects += 1
                    self._connect(key)
                    continue
                try:
                    sock.send(b"a")
                except OSError as error:
                    if error.errno not in (errno.EAGAIN, errno.EWOULDBLOCK):
                        sock.close()
                        self.sockets.pop(key, None)
            self.stop.wait(1.0)
        for sock in self.sockets.values():
            sock.close()

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stop.set()
        self.thread.join(30)
        assert not self.thread.is_alive()


def timed_page(run, port, source):
    """Seconds until the index page arrives whole from a new connection."""
    started = time.monotonic()
    sock = service_connect(run, port, source, timeout=15)
    try:
        sock.sendall(request_bytes("GET", "/", ADDRESS))
        if port == 443:
            answer = read_one_response(sock, timeout=15)[0]
        else:
            answer = parse_response(read_until_closed(sock, timeout=15))
        assert answer is not None and answer.status == 200
    finally:
        sock.close()
    return time.monotonic() - started


@pytest.mark.parametrize("port", [80, 443])
def test_slow_heads_from_eight_addresses_do_not_keep_a_ninth_waiting(launch, port):
    run = secure_ready(launch())
    sources = add_sources(run, 8)
    add_sources(run, 1, first=90)
    with SlowHeads(run, port, sources) as slow:
        # Every place taken, and the slow heads old enough to give one up.
        wait_until(lambda: len(slow.sockets) == 64, "the slow connections", timeout=20)
        time.sleep(3)
        times = []
        started = time.monotonic()
        while time.monotonic() - started < 30 and len(times) < 100:
            times.append(timed_page(run, port, VISITOR))
            time.sleep(0.5)
    # The program turned slow heads away to serve the visitor: they came back.
    assert slow.reconnects >= len(times), (slow.reconnects, len(times))
    assert max(times) < 2.5, [round(t, 2) for t in times]
    # Once they are gone, the address of the slow heads is served again (on
    # 443 after its handshake rate, spent on reconnecting, has come back).
    time.sleep(2.5)
    assert timed_page(run, port, sources[0]) < 2.5
