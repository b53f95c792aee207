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
NAME = "r\u00e9sum\u00e9 2026.bin"
CONTENT = random.Random(27).randbytes(5 * 1024 * 1024 + 12345)


@pytest.fixture(scope="module")
def offering(exe, wine_prefix, tmp_path_factory):
    # In the profile, so the program reaches it by a path of drive C:.
    (wine_prefix.profile / NAME).write_bytes(CONTENT)
    wine_prefix.stop_server()
    run = Run(exe, tmp_path_factory.mktemp("run"), (ADDRESS,), home=wine_prefix.home, command=["wine"],
              env=wine_prefix.env, profile=wine_prefix.profile, args=["C:\\users\\root\\" + NAME])
    try:
        run.start().wait_ready(timeout=READY_TIMEOUT)
        yield run
    finally:
        try:
            wine_prefix.stop_server()
        finally:
            run.close()
            (wine_prefix.profile / NAME).unlink(missing_ok=True)


def get(run, target, headers=()):
    return parse_response(exchange(run.ns, ADDRESS, request_bytes("GET", target, ADDRESS, headers), timeout=60))


def test_a_file_named_at_start_downloads_byte_for_byte(offering):
    listed = get(offering, "/files.json")
    assert listed.status == 200, listed.raw[:300]
    files = json.loads(listed.body)["files"]
    assert [(f["name"], f["size"]) for f in files] == [(NAME, len(CONTENT))]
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
