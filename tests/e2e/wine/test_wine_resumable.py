"""A resumable upload on the program built for Windows, under Wine: created,
its append cut off, resumed from the offset HEAD reports, and stored byte for
byte. Over plain HTTP alone: under Wine the secure side makes no certificate."""

import random
import time

from harness.resumable import UPLOAD_TARGET, Connection, append, ask, assert_request_lines, creation, head
from http_checks import assert_filled

ADDRESS = "10.77.1.2"


def content_of(size, seed):
    return random.Random(size * 6151 + seed).randbytes(size)


def temporary_files(run):
    return sorted(run.downloads.glob("*.tmp"))


def test_append_cut_off_then_resumed_stores_the_file_byte_for_byte(program):
    name = "clip été.mp4"
    content = content_of(3_000_000, 1)
    # The profile's log is the session's: other modules' runs wrote to it too.
    before = len(program.log_lines())
    interim, created = ask(program, 80, creation(ADDRESS, name, length=len(content)))
    assert interim == [] and created is not None and created.status == 201, created
    target = created.header("Location")
    assert UPLOAD_TARGET.fullmatch(target), created.headers
    assert len(temporary_files(program)) == 1

    sent = len(content) * 6 // 10
    with Connection(program, 80) as cut:
        cut.send(append(ADDRESS, target, 0, content[:sent], content_length=len(content)))
        deadline = time.monotonic() + 20
        while not any(p.stat().st_size > 0 for p in temporary_files(program)):
            assert time.monotonic() < deadline, "no byte of the append was stored"
            time.sleep(0.05)

    _, state = ask(program, 80, head(ADDRESS, target), head_only=True)
    assert state is not None and state.status == 204, state
    offset = int(state.header("Upload-Offset"))
    assert 0 < offset <= sent, f"offset {offset} of {sent} sent"
    assert state.header("Upload-Complete") == "?0"
    assert state.header("Upload-Length") == str(len(content))

    _, done = ask(program, 80, append(ADDRESS, target, offset, content[offset:], complete=True))
    assert done is not None and done.status == 200, done
    assert done.header("Upload-Complete") == "?1"
    texts = assert_filled(program.site / "html" / "en" / "light" / "success", done.body)
    assert texts[0] == name
    assert (program.downloads / name).read_bytes() == content
    assert temporary_files(program) == []

    _, after = ask(program, 80, head(ADDRESS, target), head_only=True)
    assert after.status == 204 and after.header("Upload-Complete") == "?1", after
    # Creation, the cut append, HEAD, the last append, HEAD: a line each.
    lines = program.wait_log_lines(before + 5)[before:]
    assert_request_lines(lines, ADDRESS, [("POST", "/upload", 201), ("PATCH", target, None), ("HEAD", target, 204),
                                          ("PATCH", target, 200), ("HEAD", target, 204)])
