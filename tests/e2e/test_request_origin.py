"""Requests that change something on the PC (the two commands, the theme, the
form upload and every request of a resumable upload), sent as a page of
another web site would send them, are refused with a bare 403 on both
services; the site's own requests, and those that say nothing of where they
come from, are served as before."""

import time

import pytest

from harness.clients import request_bytes, upload_request
from harness.resumable import Connection, append, ask, assert_request_lines, creation, delete, head
from harness.scenarios import secure_ready

ADDRESS = "10.77.1.2"
ELSEWHERE = "http://10.77.1.9:8000"
REFUSED_LINE = f"refused a request from another web site ({ADDRESS})"


def own_origin(port):
    return f"{'http' if port == 80 else 'https'}://{ADDRESS}"


def other_scheme_origin(port):
    return f"{'https' if port == 80 else 'http'}://{ADDRESS}"


# (row, fields the browser adds); own origins are filled in per service.
REFUSING = [
    ("cross-site", lambda port: [("Sec-Fetch-Site", "cross-site")]),
    ("same-site", lambda port: [("Sec-Fetch-Site", "same-site")]),
    ("foreign-origin", lambda port: [("Origin", ELSEWHERE)]),
    ("null-origin", lambda port: [("Origin", "null")]),
    ("other-scheme-origin", lambda port: [("Origin", other_scheme_origin(port))]),
    ("foreign-referer", lambda port: [("Referer", f"{ELSEWHERE}/attack.html")]),
]
SERVED = [
    ("same-origin", lambda port: [("Sec-Fetch-Site", "same-origin"), ("Origin", own_origin(port))]),
    ("typed", lambda port: [("Sec-Fetch-Site", "none")]),
    ("nothing-said", lambda port: []),
    ("own-origin", lambda port: [("Origin", own_origin(port))]),
    ("own-origin-default-port", lambda port: [("Origin", f"{own_origin(port)}:{port}")]),
    ("own-referer", lambda port: [("Referer", f"{own_origin(port)}/settings")]),
]


def with_fields(data, fields):
    """The request with more header lines after its request line."""
    lines = "".join(f"{name}: {value}\r\n" for name, value in fields).encode()
    return data.replace(b"\r\n", b"\r\n" + lines, 1)


THEME_DARK = request_bytes("POST", "/theme", ADDRESS, [
    ("Content-Type", "application/x-www-form-urlencoded"), ("Content-Length", "10")], b"theme=dark")


def changing_requests(upload_target, name):
    """(method, target, request bytes) of every kind of request that changes
    something; the resumable ones act on upload_target."""
    return [
        ("GET", "/quit", request_bytes("GET", "/quit", ADDRESS)),
        ("GET", "/openRep", request_bytes("GET", "/openRep", ADDRESS)),
        ("POST", "/theme", THEME_DARK),
        ("POST", "/upload", upload_request(ADDRESS, f"{name}-form.bin", b"form content")),
        ("POST", "/upload", creation(ADDRESS, f"{name}-resumable.bin", b"abc", complete=True, length=3)),
        ("HEAD", upload_target, head(ADDRESS, upload_target)),
        ("PATCH", upload_target, append(ADDRESS, upload_target, 0, b"x", complete=True)),
        ("DELETE", upload_target, delete(ADDRESS, upload_target)),
    ]


def stored(run):
    return {path.name: path.read_bytes() for path in run.downloads.iterdir()} if run.downloads.exists() else {}


def assert_forbidden(answer, connection):
    assert answer is not None, "no answer where 403 was due"
    assert answer.status_line == "HTTP/1.1 403 Forbidden", answer.status_line
    assert answer.header("Content-Length") == "0", answer.headers
    assert answer.body == b""
    assert answer.header("Connection") == connection, answer.headers


def launch_with_opener(launch, tmp_path):
    """A run whose folder opener only notes that it was asked."""
    run = launch(start=False)
    tools = tmp_path / "tools"
    tools.mkdir()
    record = tmp_path / "opened"
    (tools / "xdg-open").write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> {record}\n")
    (tools / "xdg-open").chmod(0o755)
    run.env["PATH"] = f"{tools}:{run.env['PATH']}"
    return secure_ready(run.start()), record


class Requests:
    """Requests one after the other: each on a connection of its own on the
    plain service, all on one session on the secure one (which also keeps
    within the handshakes an address may start a second)."""

    def __init__(self, run, port):
        self.run, self.port = run, port
        self.session = Connection(run, port) if port == 443 else None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.session:
            self.session.close()

    def answer(self, data, fields=(), head_only=False):
        data = with_fields(data, fields)
        if self.session is None:
            return ask(self.run, self.port, data, head_only=head_only)[1]
        self.session.send(data)
        return self.session.final(head_only)[1]

    def create(self, name, fields=()):
        created = self.answer(creation(ADDRESS, name, length=1), fields)
        assert created is not None and created.status == 201, created
        return created.header("Location")


@pytest.mark.parametrize("port", [80, 443])
def test_another_sites_requests_are_refused_and_the_sites_own_are_served(launch, tmp_path, port):
    run, opened = launch_with_opener(launch, tmp_path)
    with Requests(run, port) as requests:
        standing = requests.create("standing.bin")
    expected = [("POST", "/upload", 201)]
    before = stored(run)

    # Refused; the secure session goes on after each refusal.
    keep = "Close" if port == 80 else "Keep-Alive"
    for row, fields in REFUSING:
        with Requests(run, port) as requests:
            for method, target, data in changing_requests(standing, row):
                assert_forbidden(requests.answer(data, fields(port), head_only=method == "HEAD"), keep)
                expected.append((method, target, 403))
            if port == 443:
                assert requests.answer(request_bytes("GET", "/credits", ADDRESS)).status == 200, \
                    f"the session ended after the refusals of {row}"
                expected.append(("GET", "/credits", 200))
        assert run.term.running(), f"the program stopped after the refusals of {row}"

    run.term.wait_for_text(REFUSED_LINE)
    assert stored(run) == before, "a refused request stored something"
    with Requests(run, port) as requests:
        offset = requests.answer(head(ADDRESS, standing), head_only=True)
    assert (offset.status, offset.header("Upload-Offset")) == (204, "0"), "a refused request changed the upload"
    expected.append(("HEAD", standing, 204))
    time.sleep(0.5)
    assert not opened.exists(), "a refused request opened the folder"

    # Served: every kind of request with what the site's own pages send, or
    # with nothing said.
    for row, fields in SERVED:
        extra = fields(port)
        with Requests(run, port) as requests:
            assert requests.answer(request_bytes("GET", "/openRep", ADDRESS), extra).status == 200
            assert requests.answer(THEME_DARK, extra).status == 301
            assert requests.answer(upload_request(ADDRESS, f"{row}-form.bin", b"form"), extra).status == 200
            target = requests.create(f"{row}-resumable.bin", extra)
            cancelled = requests.create(f"{row}-cancelled.bin", extra)
            assert requests.answer(head(ADDRESS, target), extra, head_only=True).status == 204
            assert requests.answer(append(ADDRESS, target, 0, b"r", complete=True), extra).status == 200
            assert requests.answer(delete(ADDRESS, cancelled), extra).status == 204
        expected += [("GET", "/index", 200), ("POST", "/theme", 200), ("POST", "/upload", 200),
                     ("POST", "/upload", 201), ("POST", "/upload", 201), ("HEAD", target, 204),
                     ("PATCH", target, 200), ("DELETE", cancelled, 204)]
    assert opened.exists(), "the site's own open-folder command did nothing"
    kept = stored(run)
    for row, _ in SERVED:
        assert kept.pop(f"{row}-form.bin") == b"form"
        assert kept.pop(f"{row}-resumable.bin") == b"r"
    assert kept == before

    if port == 80:
        lines = run.wait_log_lines(len(expected))
    else:
        lines = run.wait_log_lines(len(expected) + 1, secure=True)[1:]
    assert_request_lines(lines, ADDRESS, expected)
    assert sum('" 403 ' in line for line in lines) == 6 * 8

    # The site's own stop still stops it.
    with Requests(run, port) as requests:
        assert requests.answer(request_bytes("GET", "/quit", ADDRESS), SERVED[0][1](port)).status == 200
    assert run.term.wait_exit() == (0 if port == 80 else 1)


def test_secure_refusal_with_a_body_too_long_to_pass_over_ends_the_session(launch):
    run = secure_ready(launch())
    with Connection(run, 443) as session:
        announced = request_bytes("POST", "/upload", ADDRESS, [
            ("Origin", ELSEWHERE), ("Content-Type", "multipart/form-data; boundary=x"),
            ("Content-Length", str(8 << 20))], b"--x\r\n")
        session.send(announced)
        _, answer = session.final()
        assert_forbidden(answer, "Close")
        assert session.response() is None, "the session went on with a body in the way"
    [line] = run.wait_log_lines(2, secure=True)[1:]
    assert '"POST /upload HTTP/1.1" 403 ' in line
    assert stored(run) == {}
    assert run.term.running()
