"""Files the PC offers to the devices: named on the command line or typed
into the console, listed at /files.json, /files and on the index, downloaded
by their random id with their names, whole or from a byte range, refused
once changed, on both services."""

import hashlib
import json
import pathlib
import random
import re
import time
import urllib.parse

import pytest

from harness.clients import curl, request_bytes, service_connect
from harness.resumable import ask
from harness.scenarios import secure_ready
from http_checks import assert_log_line

REPO = pathlib.Path(__file__).resolve().parents[2]
ADDRESS = "10.77.1.2"
PORTS = pytest.mark.parametrize("port", [80, 443], ids=["plain", "secure"])
ID = re.compile(r"[0-9a-f]{32}")


def content_of(size, seed=0):
    return random.Random(size * 7919 + seed).randbytes(size)


def get(run, port, target, headers=(), method="GET"):
    return ask(run, port, request_bytes(method, target, run.chosen, list(headers)), head_only=method == "HEAD")[1]


def offers(run, port=80, headers=()):
    answer = get(run, port, "/files.json", headers)
    assert answer.status == 200, answer.raw[:300]
    assert answer.header("Content-Type") == "application/json"
    return json.loads(answer.body)["files"]


def wait_offers(run, count, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        files = offers(run)
        if len(files) == count or time.monotonic() > deadline:
            assert len(files) == count, files
            return files
        time.sleep(0.1)


def started(launch, args, **kwargs):
    run = secure_ready(launch(args=[str(arg) for arg in args], **kwargs))
    return run


def log_count(run, port):
    return len(run.log_lines(secure=port == 443))


def test_files_named_at_start_download_whole_with_their_names_on_both_services(launch, tmp_path):
    report = tmp_path / "report.pdf"
    report.write_bytes(content_of(3 * 1024 * 1024 + 17))
    ticket = tmp_path / "\u65e5\u672c ticket \"1\".png"
    ticket.write_bytes(content_of(1000, 1))
    empty = tmp_path / "empty.txt"
    empty.write_bytes(b"")
    run = started(launch, [report, ticket, empty])
    run.term.wait_for_text("Offered 3: empty.txt, 0 bytes", timeout=10)
    assert "Anyone who reaches the address may download" in run.term.dump()

    files = offers(run)
    assert [(f["name"], f["size"]) for f in files] == [
        ("report.pdf", report.stat().st_size), (ticket.name, 1000), ("empty.txt", 0)]
    assert all(ID.fullmatch(f["id"]) for f in files)
    assert len({f["id"] for f in files}) == 3
    assert offers(run, 443) == files

    for port in (80, 443):
        for offered, path in zip(files, (report, ticket, empty)):
            before = log_count(run, port)
            answer = get(run, port, f"/files/{offered['id']}")
            assert answer.status == 200, answer.raw[:300]
            assert hashlib.sha256(answer.body).digest() == hashlib.sha256(path.read_bytes()).digest()
            assert answer.header("Content-Length") == str(path.stat().st_size)
            assert answer.header("Content-Type") == "application/octet-stream"
            assert answer.header("Accept-Ranges") == "bytes"
            assert answer.header("ETag").startswith('"')
            assert answer.header("Last-Modified").endswith(" GMT")
            disposition = answer.header("Content-Disposition")
            assert disposition.startswith("attachment; filename=\""), disposition
            encoded = disposition.split("filename*=UTF-8''")[1]
            assert urllib.parse.unquote(encoded, errors="strict") == path.name
            line = run.wait_log_lines(before + 1, secure=port == 443)[-1]
            assert_log_line(line, ADDRESS, "GET", f"/files/{offered['id']}", 200, len(answer.raw))

    # A real client saves under the name the PC gave (curl reads the plain filename=).
    scheme = {80: "http", 443: "https"}
    for port in (80, 443):
        folder = tmp_path / f"saved{port}"
        folder.mkdir()
        result = curl(run.ns, ["-k", "-O", "-J", "--output-dir", str(folder),
                               f"{scheme[port]}://{run.chosen}/files/{files[0]['id']}"])
        assert result.returncode == 0, result.stderr
        assert (folder / "report.pdf").read_bytes() == report.read_bytes()
    assert "Sending: " in run.term.dump()


@PORTS
def test_a_range_resumes_and_a_stale_validator_gives_the_whole_file(launch, tmp_path, port):
    data = content_of(200_000, 2)
    path = tmp_path / "movie.bin"
    path.write_bytes(data)
    run = started(launch, [path])
    target = f"/files/{wait_offers(run, 1)[0]['id']}"
    whole = get(run, port, target)
    tag, modified = whole.header("ETag"), whole.header("Last-Modified")

    part = get(run, port, target, [("Range", "bytes=150000-")])
    assert part.status == 206, part.raw[:300]
    assert part.header("Content-Range") == "bytes 150000-199999/200000"
    assert part.header("Content-Length") == "50000"
    assert part.body == data[150000:]

    for validator in (tag, modified):
        part = get(run, port, target, [("Range", "bytes=10-19"), ("If-Range", validator)])
        assert part.status == 206 and part.body == data[10:20], validator

    stale = get(run, port, target, [("Range", "bytes=10-19"), ("If-Range", '"0-0-0-0"')])
    assert stale.status == 200 and stale.body == data

    suffix = get(run, port, target, [("Range", "bytes=-100")])
    assert suffix.status == 206 and suffix.body == data[-100:]

    past = get(run, port, target, [("Range", "bytes=200000-")])
    assert past.status == 416
    assert past.header("Content-Range") == "bytes */200000"

    head = get(run, port, target, method="HEAD")
    assert head.status == 200 and head.header("Content-Length") == "200000" and head.body == b""


@PORTS
def test_a_file_changed_or_removed_since_offered_is_refused(launch, tmp_path, port):
    path = tmp_path / "notes.txt"
    path.write_bytes(b"first version\n")
    run = started(launch, [path])
    target = f"/files/{wait_offers(run, 1)[0]['id']}"
    assert get(run, port, target).body == b"first version\n"

    path.write_bytes(b"second version, longer\n")
    assert get(run, port, target).status == 410
    path.write_bytes(b"first version\n")  # the same bytes again, but not the same file as offered
    assert get(run, port, target).status == 410
    path.unlink()
    assert get(run, port, target).status == 410


def test_a_path_typed_into_the_console_is_offered_and_its_number_takes_it_back(launch, tmp_path):
    path = tmp_path / "my photo (\u00e9t\u00e9).jpg"
    path.write_bytes(content_of(5000, 3))
    run = started(launch, [])
    assert offers(run) == []
    # As terminals type a dropped file: quoted, then with its spaces and brackets escaped.
    run.term.send_keys(f"'{path}'\r".encode())
    run.term.wait_for_text(f"Offered 1: {path.name}, 5.0 KB", timeout=10)
    escaped = str(path).replace(" ", "\\ ").replace("(", "\\(").replace(")", "\\)")
    run.term.send_keys(f"{escaped}\r".encode())
    first, second = wait_offers(run, 2)
    assert first["name"] == second["name"] == path.name
    for port in (80, 443):
        assert get(run, port, f"/files/{first['id']}").body == path.read_bytes()

    run.term.send_keys(b"1\r")
    assert wait_offers(run, 1) == [second]
    for port in (80, 443):
        assert get(run, port, f"/files/{first['id']}").status == 404
        assert get(run, port, f"/files/{second['id']}").body == path.read_bytes()


def test_a_missing_file_and_a_folder_named_at_start_are_not_offered(launch, tmp_path):
    folder = tmp_path / "folder"
    folder.mkdir()
    run = started(launch, [tmp_path / "missing.pdf", folder])
    run.term.wait_for_text("Not offered (there is no such file): ", timeout=10)
    run.term.wait_for_text("Not offered (it is a folder): ", timeout=10)
    assert offers(run) == []
    assert "Anyone who reaches" not in run.term.dump()


@PORTS
def test_no_path_of_the_pc_can_be_reached(launch, tmp_path, port):
    path = tmp_path / "a.txt"
    path.write_bytes(b"offered\n")
    run = started(launch, [path])
    offered = wait_offers(run, 1)[0]["id"]
    run.term.send_keys(b"1\r")
    wait_offers(run, 0)
    targets = [f"/files/{offered}", "/files/../../etc/passwd", "/files/..%2F..%2Fetc%2Fpasswd",
               "/files/%2e%2e/%2e%2e/etc/passwd", f"/files/{path}", f"/files//{path}", "/files/a.txt",
               "/files/" + "0" * 32, f"/files/{offered.upper()}", f"/files/{offered}/", f"/files/{offered}/../a.txt",
               "/files%2F" + offered, "/files/%00"]
    for target in targets:
        answer = get(run, port, target)
        assert answer.status == 404, (target, answer.raw[:200])
        assert b"offered" not in answer.body and b"root:" not in answer.body, target


def test_with_an_access_code_the_list_and_downloads_need_the_token(launch, tmp_path):
    path = tmp_path / "secret.txt"
    path.write_bytes(b"for the people with the code\n")
    run = started(launch, ["--code", path])
    run.term.wait_for_text("Access code: ", timeout=10)
    run.term.wait_for_text("Offered 1: secret.txt", timeout=10)
    assert "Anyone who reaches" not in run.term.dump()
    code = re.search(r"Access code: (\d{6})", run.term.dump()).group(1)
    for port in (80, 443):
        for target in ("/files.json", "/files", "/files/" + "0" * 32):
            assert get(run, port, target).status == 401, target
        answer = get(run, port, f"/?code={code}")
        assert answer.status == 303
        cookie = answer.header("Set-Cookie").split(";")[0]
        files = offers(run, port, [("Cookie", cookie)])
        assert [f["name"] for f in files] == ["secret.txt"]
        assert get(run, port, f"/files/{files[0]['id']}", [("Cookie", cookie)]).body == path.read_bytes()


def untimed(page):
    return re.sub(rb"<time>[^<]*</time>", b"<time></time>", page)


def test_the_index_and_the_plain_list_show_what_is_offered(launch, tmp_path):
    path = tmp_path / "<menu> & more.pdf"
    path.write_bytes(content_of(1500, 4))
    site = REPO / "site"
    run = started(launch, [], site=site)
    plain = get(run, 80, "/")
    # The index's script holds the heading's words too: the card is the heading in its markup.
    assert b"<h2>From the PC</h2>" not in plain.body
    run.term.send_keys(f"'{path}'\r".encode())
    offered = wait_offers(run, 1)[0]
    for port in (80, 443):
        index = get(run, port, "/").body.decode()
        assert "<h2>From the PC</h2>" in index
        assert "&lt;menu&gt; &amp; more.pdf" in index and "<menu>" not in index
        assert f'href="/files/{offered["id"]}"' in index
        assert 'href="/files"' in index
        listing = get(run, port, "/files")
        assert listing.status == 200
        page = listing.body.decode()
        assert "&lt;menu&gt; &amp; more.pdf" in page and "1.5 KB" in page
        assert f'href="/files/{offered["id"]}"' in page
    # Nothing offered any more: the index is the page it was before (but for the time it was served).
    run.term.send_keys(b"1\r")
    wait_offers(run, 0)
    assert untimed(get(run, 80, "/").body) == untimed(plain.body)
    assert "Nothing is offered" in get(run, 80, "/files").body.decode()


@PORTS
def test_a_reader_that_stops_reading_is_dropped_by_the_send_limit(launch, tmp_path, port):
    path = tmp_path / "big.bin"
    with open(path, "wb") as sparse:
        sparse.truncate(512 << 20)
    run = started(launch, [path])
    target = f"/files/{wait_offers(run, 1)[0]['id']}"
    with service_connect(run, port) as reader:
        reader.sendall(request_bytes("GET", target, run.chosen))
        assert b"200 Ok" in reader.recv(4096)
        # It reads no more: within the send limit (30 s) and a little, the program gives up on it.
        run.term.wait_for_text("not sent: big.bin", timeout=60)
    # A download that did not go out whole has no line.
    assert get(run, port, "/files.json").status == 200  # the service goes on
    assert not [line for line in run.log_lines(secure=port == 443) if target in line]


PANEL_COLUMN, PANEL_ROW, PANEL_WIDTH, PANEL_ROWS = 31, 14, 54, 5


def panel_rows(run):
    return [run.term.text(PANEL_ROW + n)[PANEL_COLUMN:PANEL_COLUMN + PANEL_WIDTH] for n in range(PANEL_ROWS)]


def test_the_console_panel_lists_the_offers_and_drops_those_taken_back(launch, tmp_path):
    first, second = tmp_path / "first.txt", tmp_path / "second.bin"
    first.write_bytes(content_of(5000, 1))
    second.write_bytes(content_of(12, 2))
    run = started(launch, [])
    assert all(row.strip() == "" for row in panel_rows(run))
    for path in (first, second):
        run.term.send_keys(f"'{path}'\r".encode())
    wait_offers(run, 2)
    run.term.wait_for_text("2 second.bin", row=PANEL_ROW + 2, column=PANEL_COLUMN)
    rows = panel_rows(run)
    assert rows[0].rstrip() == "Offered: type its number and Enter to take it back"
    assert rows[1] == "1 first.txt".ljust(PANEL_WIDTH - len("5.0 KB")) + "5.0 KB"
    assert rows[2] == "2 second.bin".ljust(PANEL_WIDTH - len("12 bytes")) + "12 bytes"

    run.term.send_keys(b"1\r")
    run.term.wait_for_text("2 second.bin", row=PANEL_ROW + 1, column=PANEL_COLUMN)
    rows = panel_rows(run)
    assert rows[0].startswith("Offered: type its number")
    assert [row.strip() for row in rows[2:]] == ["", "", ""]

    # With nothing offered the block is left empty again.
    run.term.send_keys(b"2\r")
    wait_offers(run, 0)
    deadline = time.monotonic() + 10
    while any(row.strip() for row in panel_rows(run)) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert all(row.strip() == "" for row in panel_rows(run)), run.term.dump()
