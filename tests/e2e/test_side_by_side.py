"""Several visitors at once: each is served on its own, none waits behind
another, uploads of one name all land, the logs keep every line whole, and a
stop removes the temporary file of every upload still arriving."""

import random
import re
import signal
import time

import pytest

from harness.clients import (parse_response, read_one_response, read_until_closed, request_bytes, service_connect,
                             tls_connect, upload_request)
from harness.netns import _ip
from harness.scenarios import run_together, secure_ready, wait_for_temporary_files

ADDRESS = "10.77.1.2"
SECOND_ADDRESS = "10.77.1.3"
LOG_LINE = re.compile(r'^\d{1,3}(\.\d{1,3}){3} - \S+ \[[^\]]+\] "[^"\n]*" \d{3} \d+$')


def content_of(size, seed=0):
    return random.Random(size * 7919 + seed).randbytes(size)


def get(target="/"):
    return request_bytes("GET", target, ADDRESS)


class Visitor:
    """One connection to a service, plain or secure, with the same calls."""

    def __init__(self, run, port, source=None, timeout=30):
        self.port = port
        if port == 443 and source is None:
            self.sock = tls_connect(run.ns, run.chosen, timeout=timeout)
            return
        self.sock = service_connect(run, port, source, timeout)

    def send(self, data):
        self.sock.sendall(data)

    def response(self, timeout=30):
        if self.port == 443:
            return read_one_response(self.sock, timeout=timeout)[0]
        return parse_response(read_until_closed(self.sock, timeout=timeout))

    def close(self):
        self.sock.close()


def timed_page(run, port, source=None):
    """Seconds until a new visitor has the index page."""
    started = time.monotonic()
    visitor = Visitor(run, port, source=source)
    try:
        visitor.send(get("/"))
        assert visitor.response().status == 200
    finally:
        visitor.close()
    return time.monotonic() - started


def start_upload(run, port, name, content):
    """An upload sent but for the second half of its content; returns the
    visitor and the bytes still to send."""
    visitor = Visitor(run, port)
    data = upload_request(ADDRESS, name, content)
    split = len(data) - len(content) // 2
    visitor.send(data[:split])
    return visitor, data[split:]


@pytest.mark.parametrize("port", [80, 443])
def test_a_page_is_answered_at_once_while_another_visitor_uploads_slowly(launch, port):
    run = secure_ready(launch())
    content = content_of(3 << 20, port)
    uploader, rest = start_upload(run, port, "slow.bin", content)
    wait_for_temporary_files(run, 1)
    # The upload goes on at 256 KB/s while the page is asked for.
    pieces = [rest[i:i + 64 * 1024] for i in range(0, len(rest), 64 * 1024)]
    uploader.send(pieces[0])
    assert timed_page(run, port) < 1
    for piece in pieces[1:4]:
        time.sleep(0.25)
        uploader.send(piece)
        assert timed_page(run, port) < 1
    for piece in pieces[4:]:
        uploader.send(piece)
    assert uploader.response().status == 200
    uploader.close()
    assert (run.downloads / "slow.bin").read_bytes() == content


@pytest.mark.parametrize("port", [80, 443])
def test_two_uploads_of_one_name_at_once_both_land(launch, port):
    run = secure_ready(launch())
    first, second = content_of(400000, 1), content_of(300000, 2)
    early, early_rest = start_upload(run, port, "same.bin", first)
    late, late_rest = start_upload(run, port, "same.bin", second)
    wait_for_temporary_files(run, 2)
    # The one started last ends first and takes the name.
    late.send(late_rest)
    assert late.response().status == 200
    early.send(early_rest)
    assert early.response().status == 200
    early.close()
    late.close()
    assert {p.name: p.read_bytes() for p in run.downloads.iterdir()} == {"same.bin": second, "same (1).bin": first}


@pytest.mark.parametrize("port", [80, 443])
def test_idle_sockets_from_one_address_do_not_delay_a_visitor_from_another(launch, port):
    run = secure_ready(launch())
    _ip("-n", run.ns.name, "addr", "add", f"{SECOND_ADDRESS}/24", "dev", "bwv0")
    idle = [run.ns.connect(run.chosen, port, timeout=5) for _ in range(30)]
    try:
        # All but the share of one address are closed at once, with no answer.
        closed = 0
        for sock in idle:
            sock.settimeout(1)
            try:
                closed += sock.recv(1) == b""
            except (TimeoutError, OSError):
                pass
        assert closed >= 30 - 8
        assert timed_page(run, port, source=SECOND_ADDRESS) < 1
    finally:
        for sock in idle:
            sock.close()
    # Once they are gone, the first address is served again.
    assert timed_page(run, port) < 1


def test_twenty_new_https_connections_in_a_row_are_each_quick(launch):
    run = secure_ready(launch())
    # The first handshake of a run loads the key; the rest are what a browser
    # sees. It comes from another address, so the twenty are one address's burst.
    _ip("-n", run.ns.name, "addr", "add", f"{SECOND_ADDRESS}/24", "dev", "bwv0")
    timed_page(run, 443, source=SECOND_ADDRESS)
    times = [timed_page(run, 443) for _ in range(20)]
    assert max(times) < 0.5, times
    assert sum(times) < 3, times


def test_a_dozen_visitors_at_once_are_all_answered_and_logged_whole(launch):
    run = secure_ready(launch())
    # Each visitor is a device of its own, with its own address.
    sources = [f"10.77.1.{10 + number}" for number in range(12)]
    for source in sources:
        _ip("-n", run.ns.name, "addr", "add", f"{source}/24", "dev", "bwv0")
    contents = {}

    def visitor(number):
        port = 80 if number % 2 else 443
        for target in ("/", "/credits", "/images/tbw_bg.png"):
            who = Visitor(run, port, source=sources[number])
            who.send(get(target))
            assert who.response().status == 200, target
            who.close()
        name = f"visitor{number}.bin"
        contents[name] = content_of(200000 + number, number)
        who = Visitor(run, port, source=sources[number])
        who.send(upload_request(ADDRESS, name, contents[name]))
        assert who.response().status == 200
        who.close()

    scenarios = []
    for number in range(12):
        def scenario(number=number):
            visitor(number)
        scenario.__name__ = f"visitor{number}"
        scenarios.append(scenario)
    run_together(*scenarios)

    assert {p.name: p.read_bytes() for p in run.downloads.iterdir()} == contents
    plain = run.wait_log_lines(6 * 4)
    # The secure log begins with the line of the certificate made for the run.
    secure = run.wait_log_lines(6 * 4 + 1, secure=True)[1:]
    for line in plain + secure:
        assert LOG_LINE.match(line.rstrip("\n")), line
    assert sum('"POST /upload HTTP/1.1" 200' in line for line in plain + secure) == 12


@pytest.mark.parametrize("stop", ["ctrl-c", "close"])
def test_stopping_with_uploads_running_on_both_services_leaves_no_temporary_file(launch, stop):
    run = secure_ready(launch())
    visitors = []
    for number in range(2):
        for port in (80, 443):
            visitors.append(start_upload(run, port, f"part{number}-{port}.bin", content_of(300000, number))[0])
    wait_for_temporary_files(run, 4)
    if stop == "ctrl-c":
        run.term.send_keys("\x03")
        assert run.term.wait_exit() == -signal.SIGINT
    else:
        run.term.signal(signal.SIGHUP)
        assert run.term.wait_exit() == 1
    for visitor in visitors:
        visitor.close()
    assert list(run.downloads.iterdir()) == []
