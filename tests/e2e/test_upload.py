"""Uploads over the plain service: what lands in Downloads, what the visitor
and the console see, and what the access log keeps."""

import random
import re
import signal
import socket
import time

import pytest

from harness.clients import (curl, exchange, multipart_body, parse_response, read_one_response, read_until_closed,
                             request_bytes, tls_connect, upload_request)
from http_checks import assert_clock_text, assert_filled, assert_log_line, assert_page_response

ADDRESS = "10.77.1.2"


def content_of(size, seed=0):
    return random.Random(size * 7919 + seed).randbytes(size)


def success_texts(run, body, theme="light"):
    """(name, size, duration, speed, time) shown on the success page."""
    texts = assert_filled(run.site / "html" / "en" / theme / "success", body)
    assert_clock_text(texts[4])
    return texts


def stored(run):
    return {path.name: path.read_bytes() for path in run.downloads.iterdir()} if run.downloads.exists() else {}


SIZES = [0, 1, 777, 999, 1023, 1024, 1025, 1100, 65543, 1000000, 3000001]
SIZE_TEXTS = {0: "0 Bytes", 999: "999 Bytes", 65543: "65.54 KB", 1000000: "1.00 MB", 3000001: "3.00 MB"}


def test_curl_uploads_stored_byte_for_byte(launch, tmp_path):
    run = launch().wait_ready()
    outbox = tmp_path / "outbox"
    outbox.mkdir()
    failures = []
    for number, size in enumerate(SIZES):
        name = f"file{size}.bin"
        (outbox / name).write_bytes(content_of(size))
        result = curl(run.ns, ["-i", "-H", "Expect:", "-F", f"file=@{outbox / name}",
                               f"http://{ADDRESS}/upload"])
        try:
            assert result.returncode == 0, result.stderr.decode()
            response = parse_response(result.stdout)
            assert_page_response(response, "text/html")
            shown_name, size_text, duration, speed, _ = success_texts(run, response.body)
            assert shown_name == name
            if size in SIZE_TEXTS:
                assert size_text == SIZE_TEXTS[size]
            assert re.fullmatch(r"\d+ msecs|\d+\.\d\d (secs|min|h)", duration), duration
            assert re.fullmatch(r"\d+\.\d\d (KB|MB|GB)/s", speed), speed
            assert (run.downloads / name).read_bytes() == content_of(size)
            line = run.wait_log_lines(number + 1)[-1]
            assert_log_line(line, ADDRESS, "POST", "/upload", 200, len(response.raw))
        except AssertionError as error:
            failures.append(f"{size} bytes: {error}")
    assert not failures, "\n\n".join(failures)
    assert sorted(stored(run)) == sorted(f"file{size}.bin" for size in SIZES)


def test_same_name_never_replaces_a_file(launch):
    run = launch(start=False)
    run.downloads.mkdir(parents=True)
    (run.downloads / "IMG_0001.JPG").write_bytes(b"the PC user's own photo")
    run.start().wait_ready()
    shown = []
    for seed in (1, 2):
        raw = exchange(run.ns, run.chosen, upload_request(ADDRESS, "IMG_0001.JPG", content_of(5000, seed)))
        shown.append(success_texts(run, parse_response(raw).body)[0])
    assert shown == ["IMG_0001 (1).JPG", "IMG_0001 (2).JPG"]
    assert stored(run) == {
        "IMG_0001.JPG": b"the PC user's own photo",
        "IMG_0001 (1).JPG": content_of(5000, 1),
        "IMG_0001 (2).JPG": content_of(5000, 2),
    }
    x, y = run.activity_home()
    run.term.wait_for_text("IMG_0001 (2).JPG", row=y + 2, column=x + len("File: Downloads/"))


NAMES = [
    ("../../escape.txt", "escape.txt"),
    ("photos/2024/a.jpg", "a.jpg"),
    ("résumé ünïcode.txt", "résumé ünïcode.txt"),
    ("100%25 done.txt", "100%25 done.txt"),
]


def test_file_names_keep_the_last_component_inside_downloads(launch):
    run = launch().wait_ready()
    for number, (sent, kept) in enumerate(NAMES):
        raw = exchange(run.ns, run.chosen, upload_request(ADDRESS, sent, content_of(300, number)))
        assert success_texts(run, parse_response(raw).body)[0] == kept
    assert stored(run) == {kept: content_of(300, n) for n, (_, kept) in enumerate(NAMES)}
    assert not (run.home / "escape.txt").exists() and not (run.site / "escape.txt").exists()


def test_parts_after_the_file_are_dropped(launch):
    run = launch().wait_ready()
    content = content_of(4000)
    _, body = multipart_body("first.bin", content, extra_parts=[("note", b"hello"), ("more", b"x" * 3000)])
    content_type = "multipart/form-data; boundary=----e2eBoundary7MA4YWxk"
    raw = exchange(run.ns, run.chosen, request_bytes(
        "POST", "/upload", ADDRESS, [("Content-Type", content_type), ("Content-Length", str(len(body)))], body))
    assert parse_response(raw).status == 200
    assert stored(run) == {"first.bin": content}


def _refused_cases():
    boundary = "----e2eBoundary7MA4YWxk"
    ok_type = f"multipart/form-data; boundary={boundary}"
    _, good = multipart_body("x.bin", content_of(2000))

    def post(headers, body):
        return request_bytes("POST", "/upload", ADDRESS, headers, body)

    def with_name(name):
        return upload_request(ADDRESS, name, content_of(100))

    _, wrong_end = multipart_body("x.bin", content_of(2000), closing=f"\r\n--{'X' * len(boundary)}--\r\n".encode())
    head_len = good.index(b"\r\n\r\n") + 4
    return [
        ("wrong closing delimiter", post([("Content-Type", ok_type), ("Content-Length", str(len(wrong_end)))],
                                         wrong_end)),
        ("length below header and delimiter", post([("Content-Type", ok_type),
                                                    ("Content-Length", str(head_len + 10))], good)),
        ("negative length", post([("Content-Type", ok_type), ("Content-Length", "-5")], good)),
        ("no length", post([("Content-Type", ok_type)], good)),
        ("no content type", post([("Content-Length", str(len(good)))], good)),
        ("boundary of 6", upload_request(ADDRESS, "x.bin", b"abc", boundary="abcdef")),
        ("boundary of 64", upload_request(ADDRESS, "x.bin", b"abc", boundary="b" * 64)),
        ("name ..", with_name("..")),
        ("name .", with_name(".")),
        ("empty name", with_name("")),
        ("name ending in /", with_name("dir/")),
        ("backslash in name", with_name("a\\b.txt")),
        ("control byte in name", with_name("a\x1b[2Jb.txt")),
        ("name of 512 bytes", with_name("n" * 512)),
    ]


def test_refused_uploads_store_nothing_and_answer_nothing(launch):
    run = launch().wait_ready()
    failures = []
    for name, data in _refused_cases():
        with run.ns.connect(run.chosen, 80) as sock:
            sock.sendall(data)
            answer = read_until_closed(sock)
        if answer:
            failures.append(f"{name}: answered {answer[:60]!r}")
        if stored(run):
            failures.append(f"{name}: left {sorted(stored(run))}")
            for path in run.downloads.iterdir():
                path.unlink()
    assert not failures, "\n".join(failures)
    assert run.log_lines() == []
    # A long name the file system can hold (with ".tmp" added) is fine.
    raw = exchange(run.ns, run.chosen, upload_request(ADDRESS, "n" * 247 + ".txt", b"ok"))
    assert parse_response(raw).status == 200
    assert stored(run) == {"n" * 247 + ".txt": b"ok"}


def _start_upload(run, name, content):
    """Sends the request head, the part header and half of the content."""
    data = upload_request(ADDRESS, name, content)
    split = len(data) - len(content) // 2
    sock = run.ns.connect(run.chosen, 80, timeout=30)
    sock.sendall(data[:split])
    return sock, data[split:]


def _wait_for_tmp(run, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if any(name.endswith(".tmp") for name in stored(run)):
            return
        time.sleep(0.05)
    raise AssertionError(f"no temporary file appeared: {sorted(stored(run))}")


def test_broken_transfer_leaves_nothing_and_service_goes_on(launch):
    run = launch().wait_ready()
    sock, _ = _start_upload(run, "broken.bin", content_of(200000))
    _wait_for_tmp(run)
    sock.close()
    deadline = time.monotonic() + 5
    while stored(run) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert stored(run) == {}
    # The transfer's rows say why it stopped, instead of standing at its percentage.
    x, y = run.activity_home()
    run.term.wait_for_text("transfer failed: connection lost or too slow", row=y + 1, column=x)
    assert run.term.text(y)[x + 53:x + 60] == " failed"
    raw = exchange(run.ns, run.chosen, upload_request(ADDRESS, "whole.bin", b"data"))
    assert parse_response(raw).status == 200
    assert stored(run) == {"whole.bin": b"data"}
    [line] = run.wait_log_lines(1)
    assert '"POST /upload HTTP/1.1" 200' in line


def test_two_transfers_at_once_each_on_rows_of_their_own(launch):
    """One upload over each service at the same time: the first keeps the
    rows at home, the second draws below it, and neither writes on the
    other's rows."""
    run = launch().wait_ready()
    x, y = run.activity_home()
    run.term.wait_for_text("https://", row=6, column=57, timeout=30)
    plain_content, secure_content = content_of(400000, 1), content_of(400000, 2)
    plain, plain_rest = _start_upload(run, "plain side.bin", plain_content)
    with plain:
        run.term.wait_for_text("File: Downloads", row=y + 2, column=x)
        secure_data = upload_request(ADDRESS, "secure.bin", secure_content)
        split = len(secure_data) - len(secure_content) // 2
        with tls_connect(run.ns, run.chosen) as secure:
            secure.sendall(secure_data[:split])
            run.term.wait_for_text("File: Downloads", row=y + 5, column=x)
            assert re.fullmatch(r"File: Downloads[\\/]plain side\.bin *", run.term.text(y + 2)[x:118])
            assert re.fullmatch(r"File: Downloads[\\/]secure\.bin *", run.term.text(y + 5)[x:118])
            assert _bar(run, x, y + 3)[0] == x

            plain.sendall(plain_rest)
            assert parse_response(read_until_closed(plain)).status == 200
            run.term.wait_for_text(" 100 % ", row=y, column=x + 53)
            assert run.term.text(y + 3)[x + 53:x + 60] != " 100 % "
            assert re.fullmatch(r"File: Downloads[\\/]secure\.bin *", run.term.text(y + 5)[x:118])

            secure.sendall(secure_data[split:])
            response, _ = read_one_response(secure)
            assert response is not None and response.status == 200
            run.term.wait_for_text(" 100 % ", row=y + 3, column=x + 53)
            assert re.fullmatch(r"File: Downloads[\\/]plain side\.bin *", run.term.text(y + 2)[x:118])
    assert stored(run) == {"plain side.bin": plain_content, "secure.bin": secure_content}


def test_closing_the_terminal_during_upload_removes_the_temporary_file(launch):
    run = launch().wait_ready()
    sock, _ = _start_upload(run, "interrupted.bin", content_of(200000))
    with sock:
        _wait_for_tmp(run)
        run.term.signal(signal.SIGHUP)
        assert run.term.wait_exit() == 1
    assert stored(run) == {}


def _bar(run, column, row):
    """Columns with a light grey background on the bar row, from the left edge."""
    filled = []
    for c in range(column, column + 53):
        if run.term.cell(c, row).background == 7:
            filled.append(c)
    return filled


def test_transfer_display_shows_bar_percentage_speed_and_file(launch):
    run = launch().wait_ready()
    x, y = run.activity_home()
    content = content_of(2000000)
    sock, rest = _start_upload(run, "progress.bin", content)
    with sock:
        run.term.wait_for_text("File: Downloads", row=y + 2, column=x)
        run.term.wait_until(lambda: re.match(r" *\d+ % ", run.term.screen.display[y][x + 53:]) and
                            int(run.term.screen.display[y][x + 53:].split("%")[0]) >= 30,
                            10, "the percentage to pass 30")
        shown = int(run.term.text(y)[x + 53:].split("%")[0])
        assert 30 <= shown <= 50
        bar = _bar(run, x, y)
        assert bar and bar[0] == x and bar == list(range(x, x + len(bar))), bar
        assert 2 * (len(bar) - 1) <= shown + 2
        assert re.match(r"transfer speed: \d+\.\d\d (KB|MB|GB)/s", run.term.text(y + 1)[x:]), run.term.dump()
        assert re.fullmatch(r"File: Downloads[\\/]progress\.bin *", run.term.text(y + 2)[x:118]), run.term.dump()

        sock.sendall(rest)
        response = parse_response(read_until_closed(sock))
    assert response.status == 200
    run.term.wait_for_text(" 100 % ", row=y, column=x + 53)
    bar = _bar(run, x, y)
    assert bar == list(range(x, x + len(bar))) and len(bar) >= 3, bar
    assert (run.downloads / "progress.bin").read_bytes() == content


def test_bar_fills_for_a_large_upload(launch):
    """Each bar cell stands for two percentage points however large the
    pieces the data arrives in: a 2 MB upload ends with a full bar."""
    run = launch().wait_ready()
    x, y = run.activity_home()
    raw = exchange(run.ns, run.chosen, upload_request(ADDRESS, "full.bin", content_of(2000000)))
    assert parse_response(raw).status == 200
    run.term.wait_for_text(" 100 % ", row=y, column=x + 53)
    bar = _bar(run, x, y)
    cells = len(bar) - 2
    assert bar == list(range(x, x + len(bar))) and 45 <= cells <= 49, f"{cells} cells"


def test_small_upload_shows_edges_only(launch):
    run = launch().wait_ready()
    x, y = run.activity_home()
    raw = exchange(run.ns, run.chosen, upload_request(ADDRESS, "tiny.txt", b"tiny"))
    assert parse_response(raw).status == 200
    run.term.wait_for_text(" 100 % ", row=y, column=x + 53)
    assert _bar(run, x, y) == [x, x + 1]


def test_answer_to_an_upload_refused_before_its_body_arrives_whole(launch):
    """The 500 goes out while most of the body is still on its way; the body
    is drained before the close, so the client reads the whole answer and no
    reset."""
    run = launch().wait_ready()
    if run.downloads.is_dir():
        run.downloads.rmdir()
    run.downloads.write_bytes(b"a file where the folder goes")
    data = upload_request(ADDRESS, "refused.bin", content_of(600000))
    with run.ns.connect(run.chosen, 80, timeout=30) as sock:
        sock.sendall(data)
        response = parse_response(read_until_closed(sock))
    assert response.status == 500
    assert response.header("Content-Length") == str(len(response.body))
