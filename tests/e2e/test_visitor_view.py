"""What the visitor is told, checked against what happened on the PC: the stop
that asks first without script and the page that follows it, the room there
is when a file does not fit, whether the PC opened its folder, and a resumed
upload's speed."""

import pathlib
import re
import time

import pytest

from harness.clients import exchange, parse_response, read_until_closed, request_bytes, upload_request
from harness.resumable import Connection, append, ask, creation, head
from harness.scenarios import secure_ready
from http_checks import assert_filled
from test_resumable import SmallDisk, content_of, create

ADDRESS = "10.77.1.2"
SITE = pathlib.Path(__file__).resolve().parents[2] / "site"
SERVICES = [80, 443]


def get(run, target, cookie=None):
    headers = [("Cookie", cookie)] if cookie else []
    return parse_response(exchange(run.ns, run.chosen, request_bytes("GET", target, ADDRESS, headers)))


@pytest.fixture
def small_disk(tmp_path):
    disk = SmallDisk(tmp_path / "small home", "1004k")
    yield disk
    disk.unmount()


@pytest.mark.parametrize("theme", ["light", "dark"])
def test_stop_asks_first_without_script_and_its_page_needs_nothing_from_the_pc(launch, theme):
    if not (SITE / "html").is_dir():
        pytest.skip("no site/ folder in this checkout")
    run = launch(site=SITE).wait_ready()
    cookie = f"theme={theme}"
    index = get(run, "/", cookie).body.decode()
    # The tile leads to the question, not to the stop.
    assert re.search(r'<a href="/settings#stop" id="quit">', index), index
    assert 'href="/quit"' not in index
    settings = get(run, "/settings", cookie).body.decode()
    assert re.search(r'<section class="card stop" id="stop">.*<a class="btn danger" href="/quit">Stop Brindleway</a>',
                     settings, re.S), settings
    assert run.term.running(), "asking stopped the program"

    stopped = get(run, "/quit", cookie)
    assert stopped.status == 200
    page = stopped.body.decode()
    assert_filled(run.site / "html" / "en" / theme / "stopped", stopped.body)
    assert "<h1>Brindleway has stopped</h1>" in page
    # Nothing on it asks the stopped PC for anything: no picture, icon,
    # style or link of its own address.
    assert re.findall(r'(?:src|href)="(?!data:)[^"]*"|url\((?!data:)[^)]*\)', page) == []
    assert run.term.wait_exit() == 0


@pytest.mark.parametrize("port", SERVICES)
def test_a_file_that_does_not_fit_says_how_much_room_there_is(small_disk, launch, port):
    run = secure_ready(launch(home=small_disk.home))
    x, _ = run.activity_home()
    needed = 5_000_000
    # The resumable creation: refused with the room there is, as the limit's largest size.
    _, refused = ask(run, port, creation(ADDRESS, "big film.mkv", length=needed))
    assert refused.status == 413, refused.status_line
    room = re.fullmatch(r"max-size=(\d+)", refused.header("Upload-Limit") or "")
    assert room, refused.headers
    free = int(room.group(1))
    assert 0 < free < needed
    run.term.wait_for_text('upload refused, no room for 5.0 MB: "big film.mkv" (', column=x)
    assert re.search(r'"big film\.mkv" \((\d+\.\d) MB free\)', run.term.text()), run.term.dump()

    # The form: the page that says so, for the visitor without script. Only
    # the head goes out, so the answer comes before any of the body.
    data = upload_request(ADDRESS, "big form.mkv", b"x" * needed)
    head_end = data.index(b"\r\n\r\n") + 4
    part_end = data.index(b"\r\n\r\n", head_end) + 4
    if port == 80:
        with run.ns.connect(run.chosen, 80, timeout=10) as sock:
            sock.sendall(data[:part_end])
            answer = parse_response(read_until_closed(sock, reset_expected=True))
    else:
        with Connection(run, port) as connection:
            connection.send(data[:part_end])
            _, answer = connection.final()
    free_text, needed_text, name, _ = assert_filled(run.site / "html" / "en" / "light" / "no_room", answer.body)
    assert re.fullmatch(r"\d+\.\d\d [KM]B", free_text), free_text
    assert needed_text == "5.00 MB"
    assert name == "big form.mkv"
    run.term.wait_for_text('"big form.mkv" (')
    assert not any(small_disk.downloads.iterdir())


def _opener(run, tmp_path, script):
    tools = tmp_path / "tools"
    tools.mkdir()
    if script is not None:
        (tools / "xdg-open").write_text(script)
        (tools / "xdg-open").chmod(0o755)
    # Only the tools folder: a real opener elsewhere on the path stays out.
    run.env["PATH"] = f"{tools}:/usr/sbin"


@pytest.mark.parametrize("script, opened", [
    ("#!/bin/sh\nexit 0\n", "?1"),
    # Still at work after the moment the program waits: it took the folder.
    ("#!/bin/sh\n/bin/sleep 3\n", "?1"),
    # What the desktop's opener does without a session or a file manager.
    ("#!/bin/sh\nexit 3\n", "?0"),
    (None, "?0"),
], ids=["opened", "still-opening", "no-desktop", "no-opener"])
def test_open_folder_says_whether_the_pc_opened_it(launch, tmp_path, script, opened):
    run = launch(start=False)
    _opener(run, tmp_path, script)
    run.start().wait_ready()
    response = get(run, "/openRep")
    assert response.status == 200
    assert response.header("Folder-Opened") == opened, response.headers


@pytest.mark.parametrize("port", SERVICES)
def test_a_resumed_uploads_speed_counts_only_this_runs_bytes(launch, port):
    """Half the file arrives at once and its append breaks off; the rest comes
    slowly. The speed shown is the rest's, not the whole file's over the
    slow run's time."""
    run = secure_ready(launch())
    content = content_of(2_000_000, port)
    half = len(content) // 2
    target = create(run, port, "resumed.bin", length=len(content))
    with Connection(run, port) as cut:
        cut.send(append(ADDRESS, target, 0, content[:half], content_length=len(content)))
        # What the PC stores of it stops growing (it may keep the last piece
        # until the body ends).
        deadline = time.monotonic() + 10
        sizes = [-1]
        while len(sizes) < 6 or sizes[-1] != sizes[-6] or sizes[-1] < half // 2:
            assert time.monotonic() < deadline, f"the first half was not stored: {sizes[-6:]}"
            sizes.append(sum(p.stat().st_size for p in run.downloads.glob("*.tmp")))
            time.sleep(0.1)
    _, where = ask(run, port, head(ADDRESS, target), head_only=True)
    offset = int(where.header("Upload-Offset"))
    assert half // 2 <= offset <= half
    rest = content[offset:]
    request = append(ADDRESS, target, offset, rest, complete=True)
    body_start = len(request) - len(rest)
    pieces = 20
    step = -(-len(rest) // pieces)
    with Connection(run, port) as slow:
        slow.send(request[:body_start])
        began = time.monotonic()
        for at in range(0, len(rest), step):
            slow.send(request[body_start + at:body_start + at + step])
            time.sleep(0.1)
        _, done = slow.final()
        took = time.monotonic() - began
    assert done.status == 200, done.status_line
    texts = assert_filled(run.site / "html" / "en" / "light" / "success", done.body)
    speed = re.fullmatch(r"(\d+\.\d\d) (KB|MB|GB)/s", texts[3])
    assert speed, texts
    shown = float(speed.group(1)) * {"KB": 1e3, "MB": 1e6, "GB": 1e9}[speed.group(2)]
    paced = len(rest) / took
    # The rest's pace, give or take; the whole file over this run would be twice it.
    assert shown < paced * 1.4, (texts[3], paced)
    assert shown > paced * 0.6, (texts[3], paced)
