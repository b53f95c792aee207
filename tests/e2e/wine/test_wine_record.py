"""The Windows console under Wine: the record of the files received with their
senders, the line of a transfer that waits for its device, and the notice of
each arrival (Wine has no taskbar to flash: the notice's trace file stands in)."""

import random
import re
import time

import pytest

from conftest import ADDRESS, READY_TIMEOUT
from harness.clients import parse_response, read_until_closed, upload_request
from harness.program import Run
from harness.resumable import Connection

RECORD_COLUMN, RECORD_ROW, RECORD_WIDTH = 31, 14, 54
WAITING = "waiting for the device: nothing received for"


def content_of(size, seed=0):
    return random.Random(size * 4099 + seed).randbytes(size)


@pytest.fixture(scope="module")
def noticed(exe, wine_prefix, tmp_path_factory):
    """A run whose notices are also written, a line each, to a trace file."""
    wine_prefix.stop_server()
    trace = tmp_path_factory.mktemp("notices") / "notices.txt"
    env = {**wine_prefix.env, "BW_TEST_NOTICE_LOG": "Z:" + str(trace).replace("/", "\\")}
    run = Run(exe, tmp_path_factory.mktemp("run"), (ADDRESS,), home=wine_prefix.home, command=["wine"], env=env,
              profile=wine_prefix.profile)
    try:
        run.start().wait_ready(timeout=READY_TIMEOUT)
        yield run, trace
    finally:
        try:
            wine_prefix.stop_server()
        finally:
            run.close()


def test_the_record_and_the_notice_of_each_file(noticed):
    run, trace = noticed
    for name, size in (("photo.jpg", 2100000), ("notes.txt", 999)):
        # The session's Downloads may hold the name from an earlier module.
        (run.downloads / name).unlink(missing_ok=True)
        with Connection(run, 80) as connection:
            connection.send(upload_request(ADDRESS, name, content_of(size)))
            _, answer = connection.final()
        assert answer is not None and answer.status == 200, answer
    # Wine draws the console's rows on the terminal one after the other.
    run.term.wait_for_text("2 files, 2.1 MB received", row=RECORD_ROW, column=RECORD_COLUMN, timeout=20)
    run.term.wait_for_text("notes.txt", row=RECORD_ROW + 1, column=RECORD_COLUMN, timeout=10)
    run.term.wait_for_text("photo.jpg", row=RECORD_ROW + 2, column=RECORD_COLUMN, timeout=10)
    rows = [run.term.text(RECORD_ROW + row)[RECORD_COLUMN:RECORD_COLUMN + RECORD_WIDTH] for row in range(3)]
    assert re.fullmatch(r"notes\.txt +999 bytes  10\.77\.1\.2 *", rows[1]), rows
    assert re.fullmatch(r"photo\.jpg +2\.1 MB  10\.77\.1\.2 *", rows[2]), rows
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and (not trace.exists() or trace.read_text().count("\n") < 2):
        time.sleep(0.1)
    assert trace.read_text().splitlines() == ["photo.jpg received from 10.77.1.2",
                                              "notes.txt received from 10.77.1.2"]


def test_a_silent_transfer_says_it_waits(noticed):
    run, _ = noticed
    x, y = run.activity_home()
    content = content_of(600000, 1)
    data = upload_request(ADDRESS, "stalled.bin", content)
    first = len(data) - len(content) + 200000
    with run.ns.connect(run.chosen, 80, timeout=30) as sock:
        sock.sendall(data[:first])
        run.term.wait_for_text("stalled.bin", row=y + 2, timeout=20)
        run.term.wait_for_text(WAITING, row=y + 1, column=x, timeout=8)
        sock.sendall(data[first:])
        assert parse_response(read_until_closed(sock, timeout=30)).status == 200
    run.term.wait_until(lambda: WAITING not in run.term.text(y + 1), 5, "the waiting line to go")
    assert (run.downloads / "stalled.bin").read_bytes() == content
