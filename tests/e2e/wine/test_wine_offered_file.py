"""The Windows program started with a file named on its command line, as a
file dropped on its icon starts it: the file is listed and downloads byte
for byte, whole and from an offset, through the file sender (TransmitFile,
in pieces of at most 1 MiB, which a file of several MiB spans)."""

import hashlib
import json
import random
import re
import urllib.parse

import pytest

from harness.clients import exchange, parse_response, request_bytes
from harness.program import Run

ADDRESS = "10.77.1.2"
READY_TIMEOUT = 60.0
NAME = "report 2026.bin"
CONTENT = random.Random(27).randbytes(5 * 1024 * 1024 + 12345)
# A name outside ASCII, as a file dropped on the icon may have.
WIDE_NAME = "r\u00e9sum\u00e9 \u6f22.txt"
WIDE_CONTENT = b"named outside ASCII\r\n"


@pytest.fixture(scope="module")
def offering(exe, wine_prefix, tmp_path_factory):
    # In the profile, so the program reaches it by a path of drive C:.
    (wine_prefix.profile / NAME).write_bytes(CONTENT)
    (wine_prefix.profile / WIDE_NAME).write_bytes(WIDE_CONTENT)
    wine_prefix.stop_server()
    run = Run(exe, tmp_path_factory.mktemp("run"), (ADDRESS,), home=wine_prefix.home, command=["wine"],
              env=wine_prefix.env, profile=wine_prefix.profile,
              args=["C:\\users\\root\\" + NAME, "C:\\users\\root\\" + WIDE_NAME])
    try:
        run.start().wait_ready(timeout=READY_TIMEOUT)
        yield run
    finally:
        try:
            wine_prefix.stop_server()
        finally:
            run.close()
            (wine_prefix.profile / NAME).unlink(missing_ok=True)
            (wine_prefix.profile / WIDE_NAME).unlink(missing_ok=True)


def get(run, target, headers=()):
    return parse_response(exchange(run.ns, ADDRESS, request_bytes("GET", target, ADDRESS, headers), timeout=60))


def listed(run):
    answer = get(run, "/files.json")
    assert answer.status == 200, answer.raw[:300]
    return json.loads(answer.body)["files"]


def test_a_file_named_at_start_downloads_byte_for_byte(offering):
    files = [f for f in listed(offering) if f["name"] == NAME]
    assert [f["size"] for f in files] == [len(CONTENT)], offering.term.dump()
    offer_id = files[0]["id"]
    assert re.fullmatch(r"[0-9a-f]{32}", offer_id)

    whole = get(offering, f"/files/{offer_id}")
    assert whole.status == 200, whole.raw[:300]
    assert int(whole.header("Content-Length")) == len(CONTENT)
    assert hashlib.sha256(whole.body).hexdigest() == hashlib.sha256(CONTENT).hexdigest()
    disposition = whole.header("Content-Disposition")
    assert disposition.startswith("attachment"), disposition
    assert "filename*=UTF-8''" + urllib.parse.quote(NAME, safe="") in disposition, disposition

    # From an odd offset inside the second MiB to the end: the sender's
    # offset, not the file's own position, decides where it starts.
    start = 1024 * 1024 + 777
    rest = get(offering, f"/files/{offer_id}", [("Range", f"bytes={start}-")])
    assert rest.status == 206, rest.raw[:300]
    assert hashlib.sha256(rest.body).hexdigest() == hashlib.sha256(CONTENT[start:]).hexdigest()


def test_a_name_outside_ascii_is_offered_as_named(offering):
    files = [f for f in listed(offering) if f["name"] == WIDE_NAME]
    assert [f["size"] for f in files] == [len(WIDE_CONTENT)], offering.term.dump()
    whole = get(offering, f"/files/{files[0]['id']}")
    assert whole.status == 200 and whole.body == WIDE_CONTENT
