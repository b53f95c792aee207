"""Resumable uploads over both services, written byte for byte: an append cut
off and resumed from the offset HEAD reports, an append that meets a full disk
and goes on once room is made, creations that carry the file, the refusals,
the limits per address, expiry, the stop paths, two uploads of one name at
once and the console's percentage of a resumed append."""

import hashlib
import random
import re
import shutil
import signal
import subprocess
import time

import pytest

from harness.clients import request_bytes
from harness.netns import _ip
from harness.resumable import (PARTIAL_UPLOAD, UPLOAD_TARGET, Connection, append, ask, assert_request_lines, creation,
                               delete, head)
from harness.scenarios import secure_ready
from http_checks import assert_clock_text, assert_filled

ADDRESS = "10.77.1.2"
SECOND_ADDRESS = "10.77.1.3"
SERVICES = [80, 443]
LIMIT = "max-age=86400"


def content_of(size, seed=0):
    return random.Random(size * 6151 + seed).randbytes(size)


def stored(run):
    return {path.name: path.read_bytes() for path in run.downloads.iterdir()} if run.downloads.exists() else {}


def temporary_files(run):
    return sorted(run.downloads.glob("*.tmp")) if run.downloads.exists() else []


def wait_until(predicate, what, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not predicate():
        assert time.monotonic() < deadline, f"timed out after {timeout}s waiting for {what}"
        time.sleep(0.05)


def connection_value(port):
    return "Close" if port == 80 else "Keep-Alive"


def assert_bare(answer, port, status):
    """An answer without a page: status, no body, the headers every answer
    has. A refusal may end a secure session."""
    assert answer is not None, f"no answer where {status} was due"
    assert answer.status == status, f"{answer.status_line} instead of {status}: {answer.headers}"
    # HTTP forbids a length on a 204.
    assert answer.header("Content-Length") == (None if status == 204 else "0"), answer.headers
    assert answer.header("Cache-Control") == "no-store", answer.headers
    allowed = {connection_value(port)} | ({"Close"} if status >= 400 else set())
    assert answer.header("Connection") in allowed, answer.headers
    assert answer.header("Server") and answer.header("Date"), answer.headers


def success_name(run, answer):
    """The name the success page shows (element #stored-name)."""
    texts = assert_filled(run.site / "html" / "en" / "light" / "success", answer.body)
    assert_clock_text(texts[4])
    return texts[0]


def assert_completed(run, answer, port, name, location=None):
    """The success page of a completed upload; a creation's also names the
    upload's address."""
    assert answer is not None, "no answer to the completing request"
    assert answer.status == 200, answer.status_line
    assert answer.header("Upload-Complete") == "?1", answer.headers
    if location is not None:
        assert answer.header("Location") == location, answer.headers
    assert answer.header("Connection") == connection_value(port)
    assert answer.header("Content-Length") == str(len(answer.body))
    assert success_name(run, answer) == name


def create(run, port, name, body=b"", length=None, source=None):
    """A new incomplete upload; its address."""
    interim, created = ask(run, port, creation(ADDRESS, name, body, length=length), source=source)
    assert_bare(created, port, 201)
    assert len(interim) == (1 if body else 0), interim
    assert created.header("Upload-Offset") == str(len(body))
    location = created.header("Location")
    assert UPLOAD_TARGET.fullmatch(location), location
    return location


def state(run, port, target, source=None):
    """The HEAD answer for an upload."""
    return ask(run, port, head(ADDRESS, target), source=source, head_only=True)[1]


def lines_of(run, port, count):
    """The access log lines of the service (the secure log after the line of
    the certificate made for the run)."""
    if port == 80:
        return run.wait_log_lines(count)
    return run.wait_log_lines(count + 1, secure=True)[1:]


def add_second_address(run):
    _ip("-n", run.ns.name, "addr", "add", f"{SECOND_ADDRESS}/24", "dev", "bwv0")


def cut_append(run, port, target, content, share=0.6):
    """A PATCH announcing the whole content, closed after `share` of it once
    the first bytes are in the temporary file; the bytes sent."""
    sent = int(len(content) * share)
    with Connection(run, port) as cut:
        cut.send(append(ADDRESS, target, 0, content[:sent], content_length=len(content)))
        wait_until(lambda: any(p.stat().st_size > 0 for p in temporary_files(run)), "the first bytes stored")
    return sent


@pytest.mark.parametrize("port", SERVICES)
def test_append_cut_off_then_resumed_from_the_offset_head_reports(launch, port):
    run = secure_ready(launch())
    name = "holiday video.mp4"
    content = content_of(2_000_000, port)
    target = create(run, port, name, length=len(content))
    temporaries = temporary_files(run)
    assert len(temporaries) == 1, temporaries
    temporary = temporaries[0]

    sent = cut_append(run, port, target, content)
    before = state(run, port, target)
    assert_bare(before, port, 204)
    offset = int(before.header("Upload-Offset"))
    assert 0 < offset <= sent, f"offset {offset} of {sent} sent"
    assert before.header("Upload-Complete") == "?0"
    assert before.header("Upload-Length") == str(len(content))
    assert re.fullmatch(r"max-age=\d+", before.header("Upload-Limit") or ""), before.headers
    assert temporary.read_bytes()[:offset] == content[:offset]

    _, done = ask(run, port, append(ADDRESS, target, offset, content[offset:], complete=True))
    assert_completed(run, done, port, name)
    assert stored(run) == {name: content}

    after = state(run, port, target)
    assert_bare(after, port, 204)
    assert after.header("Upload-Complete") == "?1", after.headers
    assert after.header("Upload-Offset") == str(len(content))
    # Creation, the cut append, HEAD, the last append, HEAD.
    assert_request_lines(lines_of(run, port, 5), ADDRESS, [
        ("POST", "/upload", 201), ("PATCH", target, None), ("HEAD", target, 204), ("PATCH", target, 200),
        ("HEAD", target, 204)])


class SmallDisk:
    """A home whose Downloads is a small file system of the test's own
    (tmpfs), which the test can enlarge while the program runs."""

    def __init__(self, home, size):
        self.home = home
        self.downloads = home / "Downloads"
        self.downloads.mkdir(parents=True)
        self._mount("-t", "tmpfs", "-o", f"size={size},mode=0755", "bw-small-disk", str(self.downloads))
        # Nothing of it reaches any other mount namespace.
        self._mount("--make-private", str(self.downloads))

    def enlarge(self, size):
        self._mount("-o", f"remount,size={size}", str(self.downloads))

    def unmount(self):
        if subprocess.run(["umount", str(self.downloads)], capture_output=True, timeout=30).returncode != 0:
            subprocess.run(["umount", "-l", str(self.downloads)], capture_output=True, timeout=30)

    @staticmethod
    def _mount(*argv):
        done = subprocess.run(["mount", *argv], capture_output=True, text=True, timeout=30)
        assert done.returncode == 0, f"mount {' '.join(argv)}: {done.stderr}"


@pytest.fixture
def small_disk(tmp_path):
    """1004 KiB: no power-of-two piece size from 8 KiB up divides it, so the
    write that meets the end of the room is cut part-way. Unmounted after the
    program's run has ended (requested before launch, torn down after it)."""
    disk = SmallDisk(tmp_path / "small home", "1004k")
    yield disk
    disk.unmount()


@pytest.mark.parametrize("port", SERVICES)
def test_append_meeting_a_full_disk_goes_on_once_room_is_made(small_disk, launch, port):
    """The disk fills in the middle of an append: the write it meets fails
    part-way, which may leave bytes past the stored offset in the file. Once
    room is made the upload resumes from the offset HEAD reports, and those
    bytes must not stay between the stored ones and the resumed ones."""
    run = secure_ready(launch(home=small_disk.home))
    name = "full disk.bin"
    content = content_of(3_000_000, port + 11)
    target = create(run, port, name)
    with Connection(run, port) as connection:
        try:
            connection.send(append(ADDRESS, target, 0, content, complete=True))
        except OSError:
            pass  # the answer came, and the connection ended, before the whole body
        try:
            _, broken = connection.final()
        except OSError:
            broken = None
    # No room: said with 507 when the answer arrives before the connection ends.
    assert broken is None or broken.status == 507, broken

    before = state(run, port, target)
    assert_bare(before, port, 204)
    offset = int(before.header("Upload-Offset"))
    assert 0 < offset < len(content), f"offset {offset} of {len(content)}"
    assert before.header("Upload-Complete") == "?0"
    [temporary] = temporary_files(run)
    assert temporary.read_bytes()[:offset] == content[:offset]
    assert not (run.downloads / name).exists()

    small_disk.enlarge("16m")
    _, done = ask(run, port, append(ADDRESS, target, offset, content[offset:], complete=True))
    assert_completed(run, done, port, name)
    assert temporary_files(run) == []
    stored_file = (run.downloads / name).read_bytes()
    assert len(stored_file) == len(content)
    assert hashlib.sha256(stored_file).hexdigest() == hashlib.sha256(content).hexdigest()


@pytest.mark.parametrize("port", SERVICES)
def test_head_ends_a_stalled_append_and_its_later_bytes_are_not_stored(launch, port):
    """A phone whose network dropped asks where to resume while the server
    still holds its old connection: the old append writes nothing more."""
    run = secure_ready(launch())
    content = content_of(1_000_000, port + 1)
    target = create(run, port, "stalled.bin", length=len(content))
    half = len(content) // 2
    with Connection(run, port) as stalled:
        stalled.send(append(ADDRESS, target, 0, content[:half], content_length=len(content)))
        wait_until(lambda: any(p.stat().st_size > 0 for p in temporary_files(run)), "the first bytes stored")
        taken_over = state(run, port, target)
        assert_bare(taken_over, port, 204)
        offset = int(taken_over.header("Upload-Offset"))
        assert 0 < offset <= half
        # Other bytes than the file's: stored, they would show in it.
        try:
            stalled.send(b"\xee" * 100_000)
        except OSError:
            pass
        # Time for the old connection's thread to meet them.
        time.sleep(0.3)
        _, done = ask(run, port, append(ADDRESS, target, offset, content[offset:], complete=True))
        assert_completed(run, done, port, "stalled.bin")
    assert stored(run) == {"stalled.bin": content}


@pytest.mark.parametrize("port", SERVICES)
def test_creation_carrying_the_whole_file_or_its_first_part(launch, port):
    run = secure_ready(launch())
    whole = content_of(300_000, 1)
    interim, done = ask(run, port, creation(ADDRESS, b'attachment; filename="whole.bin"', whole, complete=True,
                                            length=len(whole)))
    assert [answer.status_line for answer in interim] == ["HTTP/1.1 104 Upload Resumption Supported"], interim
    early = interim[0]
    assert UPLOAD_TARGET.fullmatch(early.header("Location") or ""), early.headers
    assert early.header("Upload-Limit") == LIMIT
    assert_completed(run, done, port, "whole.bin", early.header("Location"))

    part, rest = content_of(100_000, 2), content_of(150_000, 3)
    interim, created = ask(run, port, creation(ADDRESS, "été part.bin", part, length=len(part) + len(rest)))
    assert [answer.status_line for answer in interim] == ["HTTP/1.1 104 Upload Resumption Supported"], interim
    early = interim[0]
    assert_bare(created, port, 201)
    target = created.header("Location")
    assert target == early.header("Location")
    assert created.header("Upload-Offset") == str(len(part))
    assert created.header("Upload-Complete") == "?0"
    assert created.header("Upload-Limit") == LIMIT
    _, done = ask(run, port, append(ADDRESS, target, len(part), rest, complete=True))
    assert_completed(run, done, port, "été part.bin")
    assert stored(run) == {"whole.bin": whole, "été part.bin": part + rest}


def _refusal_table(run, port, free):
    """(case, request, status, headers the answer must carry). Uploads the
    table acts on are made here: `kept` holds 300 of 1000 bytes."""
    kept = create(run, port, "kept.bin", content_of(300, 4), length=1000)
    theirs = create(run, port, "theirs.bin", length=10, source=SECOND_ADDRESS)
    cancelled = create(run, port, "cancelled.bin", length=100)
    _, done = ask(run, port, creation(ADDRESS, "done.bin", b"abc", complete=True, length=3))
    assert done is not None and done.status == 200, done
    completed = done.header("Location")
    unknown = "/upload/" + "5e" * 16
    chunked = request_bytes("POST", "/upload", ADDRESS, [("Upload-Complete", "?0"),
                                                          ("Content-Disposition", "attachment; filename=\"c.bin\""),
                                                          ("Transfer-Encoding", "chunked")], b"3\r\nabc\r\n0\r\n\r\n")
    no_offset = request_bytes("PATCH", kept, ADDRESS, [("Content-Type", PARTIAL_UPLOAD), ("Upload-Complete", "?0"),
                                                       ("Content-Length", "1")], b"z")
    stored_offset = {"Upload-Offset": "300"}
    return kept, theirs, [
        ("offset behind the stored one", append(ADDRESS, kept, 100, b"x" * 50), 409, stored_offset),
        ("offset past the stored one", append(ADDRESS, kept, 400, b"x" * 50), 409, stored_offset),
        ("append of an unknown upload", append(ADDRESS, unknown, 0, b"abc"), 404, {}),
        ("HEAD of an unknown upload", head(ADDRESS, unknown), 404, {}),
        ("DELETE of an unknown upload", delete(ADDRESS, unknown), 404, {}),
        ("HEAD of another address's upload", head(ADDRESS, theirs), 404, {}),
        ("append to another address's upload", append(ADDRESS, theirs, 0, b"abc"), 404, {}),
        ("DELETE of another address's upload", delete(ADDRESS, theirs), 404, {}),
        ("completion short of the length", append(ADDRESS, kept, 300, b"w", complete=True), 400, {}),
        ("a length other than the announced one", append(ADDRESS, kept, 300, b"w", length=999), 400, {}),
        ("bytes past the announced length", append(ADDRESS, kept, 300, b"x" * 701), 400, {}),
        ("empty append to a completed upload", append(ADDRESS, completed, 3, complete=True), 410, {}),
        ("content for a completed upload", append(ADDRESS, completed, 3, b"more", complete=True), 400, {}),
        ("append not of the partial upload type", append(ADDRESS, kept, 300, b"z", content_type="text/plain"),
         415, {}),
        ("append without Upload-Offset", no_offset, 400, {}),
        ("name with a backslash", creation(ADDRESS, "a\\b", length=10), 400, {}),
        ("name ..", creation(ADDRESS, "..", length=10), 400, {}),
        ("empty name", creation(ADDRESS, "", length=10), 400, {}),
        ("no Content-Disposition", creation(ADDRESS, None, length=10), 400, {}),
        ("?1 with Upload-Length other than the body", creation(ADDRESS, "x.bin", b"abc", complete=True, length=4),
         400, {}),
        ("length beyond the free space", creation(ADDRESS, "huge.bin", length=free), 413, {}),
        ("body sent chunked", chunked, 411, {}),
        ("DELETE", delete(ADDRESS, cancelled), 204, {}),
        ("HEAD after DELETE", head(ADDRESS, cancelled), 404, {}),
        ("append after DELETE", append(ADDRESS, cancelled, 0, b"abc"), 404, {}),
        ("OPTIONS", request_bytes("OPTIONS", "/upload", ADDRESS), 204,
         {"Accept-Patch": PARTIAL_UPLOAD, "Upload-Limit": LIMIT}),
    ]


@pytest.mark.parametrize("port", SERVICES)
def test_refusals_answer_their_status_and_leave_stored_bytes_alone(launch, port):
    run = secure_ready(launch())
    add_second_address(run)
    # More than the disk holds, well within the 15 digits a length may have.
    free = shutil.disk_usage(run.home).free * 2 + (1 << 30)
    kept, theirs, table = _refusal_table(run, port, free)
    assert len(temporary_files(run)) == 3
    failures = []
    for case, data, status, fields in table:
        try:
            _, answer = ask(run, port, data, head_only=data.startswith(b"HEAD "))
            assert_bare(answer, port, status)
            for name, value in fields.items():
                assert answer.header(name) == value, f"{name}: {answer.header(name)!r}, want {value!r}"
        except AssertionError as error:
            failures.append(f"{case}: {error}")
    assert not failures, "\n".join(failures)

    # What the refused requests touched is as it was; the cancelled upload is
    # gone with its file.
    kept_state = state(run, port, kept)
    assert_bare(kept_state, port, 204)
    assert kept_state.header("Upload-Offset") == "300"
    assert kept_state.header("Upload-Length") == "1000"
    assert_bare(state(run, port, theirs, source=SECOND_ADDRESS), port, 204)
    assert sorted(p.read_bytes() for p in temporary_files(run)) == [b"", content_of(300, 4)]
    assert [name for name in stored(run) if not name.endswith(".tmp")] == ["done.bin"]


def test_a_length_that_is_no_integer_is_ignored(launch):
    """An Upload-Length that is no structured-field Integer counts as absent:
    the upload is made without a length, which a later request may give."""
    run = launch().wait_ready()
    _, created = ask(run, 80, creation(ADDRESS, "x.bin", headers=[("Upload-Length", "12a")]))
    assert_bare(created, 80, 201)
    known = state(run, 80, created.header("Location"))
    assert_bare(known, 80, 204)
    assert known.header("Upload-Length") is None


@pytest.mark.parametrize("port", SERVICES)
def test_seventeenth_incomplete_upload_of_an_address_is_refused(launch, port):
    run = secure_ready(launch())
    add_second_address(run)
    targets = [create(run, port, f"part{number}.bin", length=100) for number in range(16)]
    _, refused = ask(run, port, creation(ADDRESS, "part16.bin", length=100))
    assert_bare(refused, port, 429)
    assert len(temporary_files(run)) == 16
    create(run, port, "elsewhere.bin", length=100, source=SECOND_ADDRESS)
    # A completed upload no longer counts against the address.
    _, done = ask(run, port, append(ADDRESS, targets[0], 0, b"c" * 100, complete=True))
    assert_completed(run, done, port, "part0.bin")
    create(run, port, "part16.bin", length=100)


def test_the_table_holds_128_incomplete_uploads(launch):
    run = launch().wait_ready()
    sources = [f"10.77.1.{20 + number}" for number in range(9)]
    for source in sources:
        _ip("-n", run.ns.name, "addr", "add", f"{source}/24", "dev", "bwv0")
    for number in range(128):
        create(run, 80, f"t{number}.bin", length=10, source=sources[number // 16])
    _, refused = ask(run, 80, creation(ADDRESS, "t128.bin", length=10), source=sources[8])
    assert_bare(refused, 80, 503)
    assert len(temporary_files(run)) == 128


def test_upload_left_without_append_expires(launch):
    run = secure_ready(launch(env={"BW_TEST_RESUMABLE_MAX_AGE_MS": "1500"}))
    target = create(run, 80, "stale.bin", content_of(5000, 5), length=10000)
    created = time.monotonic()
    assert_bare(state(run, 80, target), 80, 204)
    assert len(temporary_files(run)) == 1
    # Removed with its file though no request comes.
    wait_until(lambda: temporary_files(run) == [], "the temporary file to go", timeout=15)
    assert time.monotonic() - created >= 1.0
    assert_bare(state(run, 80, target), 80, 404)
    assert stored(run) == {}


@pytest.mark.parametrize("stop", ["quit", "ctrl-c"])
def test_stopping_removes_every_incomplete_upload_file(launch, stop):
    run = secure_ready(launch())
    create(run, 80, "idle.bin", content_of(4000, 6), length=8000)
    content = content_of(500_000, 7)
    running = create(run, 443, "running.bin", length=len(content))
    # The second one has an append under way when the program stops.
    with Connection(run, 443) as sender:
        sender.send(append(ADDRESS, running, 0, content[:200_000], content_length=len(content)))
        wait_until(lambda: sum(p.stat().st_size for p in temporary_files(run)) > 4000, "the append's first bytes")
        if stop == "quit":
            _, answer = ask(run, 80, request_bytes("GET", "/quit", ADDRESS))
            # The stop command answers with the missing page's text.
            assert answer is not None and answer.status == 200
            assert run.term.wait_exit() == 0
        else:
            run.term.send_keys("\x03")
            assert run.term.wait_exit() == -signal.SIGINT
    assert list(run.downloads.iterdir()) == []


@pytest.mark.parametrize("port", SERVICES)
def test_two_resumable_uploads_of_one_name_at_once_both_land(launch, port):
    run = secure_ready(launch())
    first, second = content_of(400_000, 8), content_of(300_000, 9)
    connections, pending = [], []
    try:
        for content in (first, second):
            target = create(run, port, "same.bin", length=len(content))
            connection = Connection(run, port)
            connections.append(connection)
            half = len(content) // 2
            connection.send(append(ADDRESS, target, 0, content[:half], complete=True, content_length=len(content)))
            pending.append((connection, content[half:]))
        wait_until(lambda: len([p for p in temporary_files(run) if p.stat().st_size > 0]) == 2,
                   "both appends under way")
        # The one started last ends first and takes the name.
        names = []
        for connection, rest in reversed(pending):
            connection.send(rest)
            _, done = connection.final()
            assert done is not None and done.status == 200, done
            names.append(success_name(run, done))
    finally:
        for connection in connections:
            connection.close()
    assert names == ["same.bin", "same (1).bin"]
    assert stored(run) == {"same.bin": second, "same (1).bin": first}


def _shown_percentages(run):
    """{row: percentage} of the transfers in the activity area."""
    x, y = run.activity_home()
    shown = {}
    for row in range(y, y + 8):
        match = re.fullmatch(r" *(\d+) % ", run.term.text(row)[x + 53:x + 60])
        if match:
            shown[row] = int(match.group(1))
    return shown


def _bar_cells(run, row):
    x, _ = run.activity_home()
    return sum(1 for column in range(x, x + 53) if run.term.cell(column, row).background == 7)


def test_resumed_append_counts_its_percentage_from_the_stored_bytes(launch):
    run = launch().wait_ready()
    x, _ = run.activity_home()
    name = "resumed.bin"
    content = content_of(4_000_000, 10)
    target = create(run, 80, name, length=len(content))
    cut_append(run, 80, target, content)
    # The cut append's rows say it failed in place of its percentage.
    run.term.wait_for_text(" failed", column=x + 53, timeout=10)
    offset = int(state(run, 80, target).header("Upload-Offset"))
    stored_share = offset * 100 // len(content)
    assert stored_share >= 20, f"only {offset} bytes stored"

    # A twentieth more arrives, the rest waits while the screen is read.
    piece = len(content) // 20
    with Connection(run, 80) as resume:
        data = append(ADDRESS, target, offset, content[offset:], complete=True)
        split = len(data) - len(content) + offset + piece
        resume.send(data[:split])
        run.term.wait_until(lambda: any(value > 0 for value in _shown_percentages(run).values()), 10,
                            "a percentage above 0")
        shown = _shown_percentages(run)
        row, value = max(shown.items(), key=lambda item: item[1])
        assert stored_share - 1 <= value <= stored_share + 6, f"{value} % shown, {stored_share} % was stored"
        # Two points a cell, and the bar's left edge.
        assert _bar_cells(run, row) >= value // 2 - 2, run.term.dump()
        resume.send(data[split:])
        _, done = resume.final()
    assert_completed(run, done, 80, name)
    run.term.wait_for_text(" 100 % ", column=x + 53)
    assert stored(run) == {name: content}
