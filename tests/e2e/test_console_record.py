"""What the screen says beyond the running transfers: a transfer that waits
for its device, a refused upload, the record of the files received with their
senders, the desktop's notice, and the line left on the terminal at the end."""

import random
import re
import shutil
import signal
import time

from harness.clients import exchange, parse_response, read_until_closed, request_bytes, upload_request
from harness.netns import _ip
from harness.resumable import Connection, ask, creation

ADDRESS = "10.77.1.2"
SECOND_ADDRESS = "10.77.1.3"
RECORD_COLUMN, RECORD_ROW, RECORD_WIDTH = 31, 14, 54
WAITING = "waiting for the device: nothing received for"
LEAVE_ALTERNATE_SCREEN = b"\x1b[?1049l"


def content_of(size, seed=0):
    return random.Random(size * 4099 + seed).randbytes(size)


def record_rows(run):
    return [run.term.text(RECORD_ROW + row)[RECORD_COLUMN:RECORD_COLUMN + RECORD_WIDTH] for row in range(5)]


def upload_from(run, source, name, content):
    with Connection(run, 80, source=source) as connection:
        connection.send(upload_request(ADDRESS, name, content))
        _, answer = connection.final()
    assert answer is not None and answer.status == 200, answer


def test_a_silent_transfer_says_it_waits_and_goes_back_to_its_bar(launch):
    run = launch().wait_ready()
    x, y = run.activity_home()
    content = content_of(600000)
    data = upload_request(ADDRESS, "stalled.bin", content)
    first = len(data) - len(content) + 200000
    second = first + 200000
    with run.ns.connect(run.chosen, 80, timeout=30) as sock:
        sock.sendall(data[:first])
        paused = time.monotonic()
        run.term.wait_for_text("transfer speed: ", row=y + 1, column=x)
        run.term.wait_for_text(WAITING, row=y + 1, column=x, timeout=6.5)
        waited = time.monotonic() - paused
        assert 4.5 <= waited <= 6.5, f"the waiting line came after {waited:.1f} s"
        assert "transfer speed" not in run.term.text(y + 1)
        assert re.fullmatch(r" *\d+ % ", run.term.text(y)[x + 53:x + 60]), run.term.dump()

        sock.sendall(data[first:second])
        run.term.wait_until(lambda: WAITING not in run.term.text(y + 1), 3, "the waiting line to go")
        run.term.wait_for_text("transfer speed: ", row=y + 1, column=x, timeout=3)
        sock.sendall(data[second:])
        assert parse_response(read_until_closed(sock)).status == 200
    run.term.wait_for_text(" 100 % ", row=y, column=x + 53)


def test_refused_uploads_show_why_and_the_name_as_sent(launch):
    run = launch().wait_ready()
    x, y = run.activity_home()
    # More than the disk holds.
    huge = shutil.disk_usage(run.home).free * 2 + (1 << 30)

    # The form: a name that cannot be stored, with a control sequence in it.
    exchange(run.ns, run.chosen, upload_request(ADDRESS, "a\\b\x1b[2Jc.txt", b"data"), reset_expected=True)
    run.term.wait_for_text('upload refused, a name this PC cannot store: "a\\\\b\\x1B[2Jc.txt"', column=x)
    # The form: a length the disk cannot hold; the head alone is sent.
    head = upload_request(ADDRESS, "film.mkv", b"")
    head = head.replace(re.search(rb"Content-Length: \d+", head).group(0), f"Content-Length: {huge}".encode())
    with run.ns.connect(run.chosen, 80, timeout=10) as sock:
        sock.sendall(head)
        answer = read_until_closed(sock, reset_expected=True)
    assert parse_response(answer).status == 500
    run.term.wait_for_text('upload refused, no room for ', column=x)
    assert re.search(r'upload refused, no room for \d+\.\d [KMGTP]B: "film\.mkv"', run.term.text()), run.term.dump()

    # The resumable requests: the same two refusals.
    _, refused = ask(run, 80, creation(ADDRESS, "..", length=10))
    assert refused.status == 400
    run.term.wait_for_text('upload refused, a name this PC cannot store: ".."', column=x)
    _, refused = ask(run, 80, creation(ADDRESS, "huge.iso", length=huge))
    assert refused.status == 413
    run.term.wait_for_text('"huge.iso"')
    assert not run.downloads.exists() or not any(run.downloads.iterdir())
    # Each line stays inside the frame.
    for row in range(y, y + 7):
        assert run.term.cell(118, row).char == "│"


def test_the_record_lists_the_last_files_with_their_senders(launch, tmp_path):
    run = launch(start=False)
    tools = tmp_path / "tools"
    tools.mkdir()
    notices = tmp_path / "notices"
    (tools / "notify-send").write_text(f"#!/bin/sh\nprintf '%s|' \"$@\" >> {notices}\necho >> {notices}\n")
    (tools / "notify-send").chmod(0o755)
    run.env["PATH"] = f"{tools}:{run.env['PATH']}"
    run.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/bus"
    run.start().wait_ready()
    # Nothing received yet: the header's blank cells stay blank.
    assert all(row.strip() == "" for row in record_rows(run))
    _ip("-n", run.ns.name, "addr", "add", f"{SECOND_ADDRESS}/24", "dev", "bwv0")

    def notices_shown(count):
        # A notice given while the tool still runs for the one before waits,
        # and a newer one replaces it: each file waits for its own notice.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and (not notices.exists() or notices.read_text().count("\n") < count):
            time.sleep(0.05)

    upload_from(run, ADDRESS, "photo.jpg", content_of(2100000))
    notices_shown(1)
    upload_from(run, SECOND_ADDRESS, "-n notes.txt", content_of(999))
    notices_shown(2)
    upload_from(run, ADDRESS, "song.mp3", content_of(4500))
    run.term.wait_for_text("3 files, 2.1 MB received", row=RECORD_ROW, column=RECORD_COLUMN)
    rows = record_rows(run)
    assert re.fullmatch(r"song\.mp3 +4\.5 KB  10\.77\.1\.2 *", rows[1]), rows
    assert re.fullmatch(r"-n notes\.txt +999 bytes  10\.77\.1\.3 *", rows[2]), rows
    assert re.fullmatch(r"photo\.jpg +2\.1 MB  10\.77\.1\.2 *", rows[3]), rows
    assert rows[4].strip() == ""
    # The access log keeps the senders as before.
    senders = [line.split()[0] for line in run.wait_log_lines(3)]
    assert senders == [ADDRESS, SECOND_ADDRESS, ADDRESS]

    # One notice a file, its text an argument of its own behind "--".
    notices_shown(3)
    calls = notices.read_text().splitlines()
    assert len(calls) == 3, calls
    assert [call.split("--|")[1] for call in calls] == [
        "photo.jpg received from 10.77.1.2|", "-n notes.txt received from 10.77.1.3|",
        "song.mp3 received from 10.77.1.2|"]
    assert all(call.startswith("--app-name=Brindleway|") for call in calls)


def test_without_a_notification_tool_or_bus_nothing_fails(launch, tmp_path):
    for env in ({"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}, {}):
        tools = tmp_path / f"tools{len(env)}"
        tools.mkdir()
        called = tmp_path / f"called{len(env)}"
        if not env:
            # A tool, but no session bus to show its notice on.
            (tools / "notify-send").write_text(f"#!/bin/sh\ntouch {called}\n")
            (tools / "notify-send").chmod(0o755)
        run = launch(start=False, env={"PATH": f"{tools}:/usr/bin:/bin", **env})
        run.start().wait_ready()
        started = time.monotonic()
        raw = exchange(run.ns, run.chosen, upload_request(ADDRESS, "quiet.txt", b"shh"))
        assert parse_response(raw).status == 200
        assert time.monotonic() - started < 5
        run.term.wait_for_text("1 file, 3 bytes received", row=RECORD_ROW, column=RECORD_COLUMN)
        time.sleep(0.5)
        assert not called.exists()
        run.close()


def _left_line(run):
    raw = run.term.raw_bytes()
    tail = raw[raw.rfind(LEAVE_ALTERNATE_SCREEN):]
    return re.search(rb"Brindleway stopped[^\r\n]*", tail)


def test_the_line_left_after_a_stop_from_a_device(launch):
    run = launch().wait_ready()
    upload_from(run, ADDRESS, "one.txt", b"1")
    exchange(run.ns, run.chosen, request_bytes("GET", "/quit", ADDRESS))
    assert run.term.wait_exit() == 0
    run.term.wait_output_closed()
    line = _left_line(run)
    assert line is not None, run.term.raw_bytes()[-300:]
    assert line.group(0).decode() == f"Brindleway stopped by {ADDRESS}: 1 file received in {run.downloads}"


def test_the_line_left_after_ctrl_c(launch):
    run = launch().wait_ready()
    run.term.wait_output_quiet()
    run.term.signal(signal.SIGINT)
    assert run.term.wait_exit() == -signal.SIGINT
    run.term.wait_output_closed()
    line = _left_line(run)
    assert line is not None, run.term.raw_bytes()[-300:]
    assert line.group(0).decode() == f"Brindleway stopped by Ctrl+C: no files received in {run.downloads}"
