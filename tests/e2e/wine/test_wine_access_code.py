"""The Windows program started with --code, as a shortcut's arguments start
it: the code on the screen, the code page for a visitor without the token,
and an upload once the code was given."""

import re

import pytest

from harness.clients import exchange, parse_response, request_bytes, upload_request
from harness.program import Run

ADDRESS = "10.77.1.2"
READY_TIMEOUT = 60.0
# Under the address to open (one address: row 12), clear of the record of arrivals.
CODE_COLUMN, CODE_ROW = 7, 13


@pytest.fixture(scope="module")
def coded(exe, wine_prefix, tmp_path_factory):
    wine_prefix.stop_server()
    run = Run(exe, tmp_path_factory.mktemp("run"), (ADDRESS,), home=wine_prefix.home, command=["wine"],
              env=wine_prefix.env, profile=wine_prefix.profile, args=["--code"])
    try:
        run.start().wait_ready(timeout=READY_TIMEOUT)
        yield run
    finally:
        try:
            wine_prefix.stop_server()
        finally:
            run.close()


def ask(run, data):
    return parse_response(exchange(run.ns, ADDRESS, data, timeout=20))


def test_code_page_then_an_upload_after_the_code(coded, wine_prefix):
    coded.term.wait_for_text("Access code: ", row=CODE_ROW, column=CODE_COLUMN, timeout=20)
    match = re.fullmatch(r"Access code: (\d{6})", coded.term.text(CODE_ROW)[CODE_COLUMN:CODE_COLUMN + 19])
    assert match, coded.term.dump()
    code = match.group(1)

    page = ask(coded, request_bytes("GET", "/", ADDRESS))
    assert page.status == 401 and page.body.startswith(b"<!DOCTYPE html><html><body><p>light code time="), page.raw[:300]
    refused = ask(coded, request_bytes("GET", "/quit", ADDRESS))
    assert refused.status == 403 and refused.body == b""
    assert ask(coded, upload_request(ADDRESS, "early.txt", b"refused")).status == 403

    body = f"code={code}".encode()
    let_in = ask(coded, request_bytes("POST", "/code", ADDRESS, [("Content-Length", str(len(body)))], body))
    assert let_in.status == 303 and let_in.header("Location") == "/", let_in.raw[:300]
    cookie = let_in.header("Set-Cookie").split(";")[0]
    assert re.fullmatch(r"bw_access=[0-9a-f]{32}", cookie)
    stored = ask(coded, upload_request(ADDRESS, "after the code.txt", b"sent after the code\r\n",
                                       headers=[("Cookie", cookie)]))
    assert stored.status == 200, stored.raw[:300]
    assert (wine_prefix.downloads / "after the code.txt").read_bytes() == b"sent after the code\r\n"
    assert not (wine_prefix.downloads / "early.txt").exists()

    scanned = ask(coded, request_bytes("GET", f"/?code={code}", ADDRESS))
    assert scanned.status == 303
    log = coded.plain_log()
    assert '"GET /?code=****** HTTP/1.1" 303 ' in log and code not in log, log
    assert coded.term.running()
