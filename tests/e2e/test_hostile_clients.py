"""Visitors who try to hold a service, forge log lines or flood the PC with
windows: each service gives way within its limits and the next visitor is
served; the stop keys leave nothing behind."""

import random
import shutil
import signal
import socket
import ssl
import threading
import time

import pytest

from harness.clients import (BioTls, parse_response, read_one_response, read_until_closed, request_bytes,
                             tls_connect, tls_context, upload_request, wait_close_notify)
from harness.program import FIXTURE_SITE
from harness.scenarios import run_together, secure_ready, wait_for_temporary_files
from test_lifecycle import assert_terminal_restored

ADDRESS = "10.77.1.2"

# The limits the program keeps, and the slack a loaded test machine needs.
FIRST_BYTE = 3
HEAD = 10
BODY_WINDOW = 30
SEND = 30
SLACK = 4


def content_of(size, seed=0):
    return random.Random(size * 15485863 + seed).randbytes(size)


def get(target, host=ADDRESS):
    return request_bytes("GET", target, host)


def visit(run, port, bound):
    """A visitor who arrives while the service is held: the seconds until its
    page has come."""
    started = time.monotonic()
    if port == 80:
        with run.ns.connect(run.chosen, 80, timeout=bound) as sock:
            sock.sendall(get("/credits"))
            response = parse_response(read_until_closed(sock, timeout=bound))
    else:
        with tls_connect(run.ns, run.chosen, timeout=bound) as tls:
            tls.sendall(get("/credits"))
            response, _ = read_one_response(tls, timeout=bound)
    assert response is not None and response.status == 200
    return time.monotonic() - started


def wait_closed(sock, timeout):
    """Seconds until the program closes the connection (a reset counts)."""
    started = time.monotonic()
    sock.settimeout(timeout)
    try:
        while sock.recv(65536):
            pass
    except (ConnectionResetError, ssl.SSLError):
        pass
    except socket.timeout:
        raise AssertionError(f"still open after {timeout}s")
    return time.monotonic() - started


class Dripper:
    """Sends bytes one at a time at an interval on a thread of its own,
    until they run out, the peer is gone or it is stopped."""

    def __init__(self, sock, data, interval):
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, args=(sock, data, interval), daemon=True)
        self.thread.start()

    def _run(self, sock, data, interval):
        for byte in data:
            try:
                sock.send(bytes([byte]))
            except OSError:
                return
            if self.stopped.wait(interval):
                return

    def stop(self):
        self.stopped.set()
        self.thread.join(10)


def test_silent_and_trickled_heads_give_way(launch):
    """A silent or trickling client holds only its own connection: another
    visitor is answered at once, and the held connection is closed when its
    limit runs out."""
    run = secure_ready(launch())

    def plain():
        with run.ns.connect(run.chosen, 80, timeout=30) as silent:
            opened = time.monotonic()
            assert visit(run, 80, 30) < 1
            wait_closed(silent, FIRST_BYTE + SLACK)
            assert FIRST_BYTE - 0.5 <= time.monotonic() - opened <= FIRST_BYTE + SLACK
        with run.ns.connect(run.chosen, 80, timeout=30) as slow:
            opened = time.monotonic()
            slow.sendall(b"GET /")
            dripper = Dripper(slow, b"a" * 200, 1.0)
            try:
                assert visit(run, 80, 30) < 1
                wait_closed(slow, HEAD + SLACK)
                assert HEAD - 0.5 <= time.monotonic() - opened <= HEAD + SLACK
            finally:
                dripper.stop()

    def secure():
        with run.ns.connect(run.chosen, 443, timeout=30) as silent:
            opened = time.monotonic()
            assert visit(run, 443, 30) < 1
            wait_closed(silent, FIRST_BYTE + SLACK)
            assert time.monotonic() - opened <= FIRST_BYTE + SLACK
        # One TLS record, sent a byte a second after the handshake.
        with run.ns.connect(run.chosen, 443, timeout=30) as slow:
            client = BioTls(slow)
            client.handshake()
            opened = time.monotonic()
            client.tls.write(get("/credits") + b"X-Pad: " + b"p" * 300 + b"\r\n\r\n")
            record = client.outgoing.read()
            dripper = Dripper(slow, record, 1.0)
            try:
                assert visit(run, 443, 30) < 1
                wait_closed(slow, HEAD + SLACK)
                assert time.monotonic() - opened <= HEAD + SLACK
            finally:
                dripper.stop()

    run_together(plain, secure)


def test_a_body_that_stops_moving_is_broken_off(launch):
    run = secure_ready(launch())
    huge = 10 ** 9

    def trickled_upload(sock, name):
        data = upload_request(ADDRESS, name, b"")
        head, _, rest = data.partition(b"\r\n\r\n")
        head = head.replace(f"Content-Length: {len(rest)}".encode(), f"Content-Length: {huge}".encode())
        part_header = rest[:rest.index(b"\r\n\r\n") + 4]
        sock.sendall(head + b"\r\n\r\n" + part_header + b"x" * 1000)
        return Dripper(sock, b"y" * 100, 5.0)

    def plain():
        with run.ns.connect(run.chosen, 80, timeout=60) as sock:
            dripper = trickled_upload(sock, "stalled-plain.bin")
            try:
                assert visit(run, 80, 60) <= BODY_WINDOW + SLACK
            finally:
                dripper.stop()

    def secure():
        with tls_connect(run.ns, run.chosen, timeout=60) as tls:
            dripper = trickled_upload(tls, "stalled-secure.bin")
            try:
                assert visit(run, 443, 60) <= BODY_WINDOW + SLACK
            finally:
                dripper.stop()

    run_together(plain, secure)
    deadline = time.monotonic() + 5
    while list(run.downloads.iterdir()) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert list(run.downloads.iterdir()) == [], "a broken-off upload left a file"
    assert run.log_lines() == [] or all("/credits" in line for line in run.log_lines())


def test_a_client_that_stops_reading_loses_its_connection(launch, tmp_path):
    # A picture far larger than any socket buffer on the way.
    site = tmp_path / "site"
    shutil.copytree(FIXTURE_SITE, site)
    (site / "images" / "bw_images_light_theme" / "tbw_bg.png").write_bytes(content_of(8 << 20))
    run = secure_ready(launch(site=site))
    picture = get("/images/tbw_bg.png")

    def deaf_socket(port):
        sock = run.ns.socket()
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.settimeout(30)
        sock.connect((run.chosen, port))
        return sock

    def plain():
        with deaf_socket(80) as sock:
            sock.sendall(picture)
            assert visit(run, 80, 60) <= SEND + SLACK

    def secure():
        with tls_context().wrap_socket(deaf_socket(443)) as tls:
            tls.sendall(picture * 1000)
            assert visit(run, 443, 60) <= SEND + SLACK

    run_together(plain, secure)


def test_a_secure_session_gives_way_after_1000_requests(launch):
    run = secure_ready(launch())
    with tls_connect(run.ns, run.chosen) as tls:
        for number in range(1000):
            tls.sendall(get("/credits"))
            response, leftover = read_one_response(tls)
            assert response is not None and response.status == 200, f"request {number + 1}"
            assert leftover == b""
        assert wait_close_notify(tls, timeout=5) < 2
    assert visit(run, 443, 10) < 5


FORGED = [
    ("bare LF", b"GET /x\n10.9.9.9 - - [01/Jan/2025:00:00:00 +0000] \"GET /admin HTTP/1.1\" 200 1 HTTP/1.1\r\n"),
    ("escape sequence", b"GET /\x1b[2J\x1b]0;owned\x07 HTTP/1.1\r\n"),
    ("carriage return", b"GET /a\rb HTTP/1.1\r\n"),
    ("zero byte", b"GET /a\x00b HTTP/1.1\r\n"),
]


@pytest.mark.parametrize("port", [80, 443])
def test_request_lines_with_control_bytes_are_refused_and_quotes_escaped(launch, port):
    run = secure_ready(launch())
    for name, line in FORGED:
        data = line + f"Host: {ADDRESS}\r\n\r\n".encode()
        if port == 80:
            with run.ns.connect(run.chosen, 80) as sock:
                sock.sendall(data)
                answer = read_until_closed(sock)
        else:
            with tls_connect(run.ns, run.chosen) as tls:
                tls.sendall(data)
                answer = read_until_closed(tls)
        assert answer == b"", f"{name}: answered {answer[:60]!r}"
    # A quote and a backslash are no control bytes: served, and escaped in the log.
    odd = get('/a"b\\c')
    if port == 80:
        with run.ns.connect(run.chosen, 80) as sock:
            sock.sendall(odd)
            assert parse_response(read_until_closed(sock)).status == 404
        [line] = run.wait_log_lines(1)
    else:
        with tls_connect(run.ns, run.chosen) as tls:
            tls.sendall(odd)
            assert read_one_response(tls)[0] is not None
        line = run.wait_log_lines(2, secure=True)[-1]
    assert '"GET /a\\x22b\\x5cc HTTP/1.1"' in line, line
    other = run.secure_log() if port == 80 else run.plain_log()
    assert "10.9.9.9" not in other and "\x1b" not in other and "/a" not in other


def _half_sent(connection, name, content):
    data = upload_request(ADDRESS, name, content)
    connection.sendall(data[:len(data) - len(content) // 2])


@pytest.mark.parametrize("key, signum", [("\x03", signal.SIGINT), ("\x1c", signal.SIGQUIT)],
                         ids=["ctrl-c", "ctrl-backslash"])
def test_stop_keys_during_uploads_leave_no_temporary_file(launch, key, signum):
    run = secure_ready(launch())
    with run.ns.connect(run.chosen, 80, timeout=30) as plain:
        _half_sent(plain, "over-http.bin", content_of(300000, 1))
        wait_for_temporary_files(run, 1)
        with tls_connect(run.ns, run.chosen) as tls:
            _half_sent(tls, "over-https.bin", content_of(300000, 2))
            wait_for_temporary_files(run, 2)
            run.term.wait_output_quiet()
            before = len(run.term.raw_bytes())
            run.term.send_keys(key)
            assert run.term.wait_exit() == -signum
    run.term.wait_output_closed()
    assert_terminal_restored(run.term, before)
    assert list(run.downloads.iterdir()) == []


def test_names_of_255_bytes_are_stored_on_both_services(launch):
    run = secure_ready(launch())
    plain_name = "p" * 251 + ".bin"
    secure_name = "é" * 126 + ".md"   # 255 bytes; the temporary name's cut falls inside an "é"
    with run.ns.connect(run.chosen, 80) as sock:
        sock.sendall(upload_request(ADDRESS, plain_name, b"plain"))
        assert parse_response(read_until_closed(sock)).status == 200
    with tls_connect(run.ns, run.chosen) as tls:
        tls.sendall(upload_request(ADDRESS, secure_name, b"secure"))
        assert read_one_response(tls)[0].status == 200
    assert {p.name: p.read_bytes() for p in run.downloads.iterdir()} == {
        plain_name: b"plain", secure_name: b"secure"}


def test_open_folder_flood_starts_one_helper(launch, tmp_path):
    run = launch(start=False)
    tools = tmp_path / "tools"
    tools.mkdir()
    starts = tmp_path / "starts"
    opener = tools / "xdg-open"
    # Still running when the flood ends: only that keeps a second one out.
    opener.write_text(f"#!/bin/sh\necho start >> {starts}\nsleep 4\n")
    opener.chmod(0o755)
    run.env["PATH"] = f"{tools}:{run.env['PATH']}"
    secure_ready(run.start())

    open_folder = get("/openRep")
    answers = []

    def plain_flood():
        end = time.monotonic() + 3
        while time.monotonic() < end:
            with run.ns.connect(run.chosen, 80) as sock:
                sock.sendall(open_folder)
                answers.append(parse_response(read_until_closed(sock)).status)

    def secure_flood():
        end = time.monotonic() + 3
        while time.monotonic() < end:
            with tls_connect(run.ns, run.chosen) as tls:
                for _ in range(50):
                    tls.sendall(open_folder)
                    answers.append(read_one_response(tls)[0].status)
            # Within the handshake rate one address is allowed.
            time.sleep(0.15)

    run_together(plain_flood, secure_flood)
    assert len(answers) >= 50 and set(answers) == {200}, (len(answers), set(answers))
    time.sleep(0.5)
    assert starts.read_text().count("start") == 1

    # Once it has ended, the next request opens the folder again.
    deadline = time.monotonic() + 10
    while starts.read_text().count("start") < 2 and time.monotonic() < deadline:
        with run.ns.connect(run.chosen, 80) as sock:
            sock.sendall(open_folder)
            read_until_closed(sock)
        time.sleep(0.5)
    assert starts.read_text().count("start") == 2
