"""Text from the page's "Send text" box, over both services: stored as a
UTF-8 .txt file named for when it came, never replacing one, its first line
shown escaped on the screen, 64 KiB plus one byte refused with a page of its
own, and the same checks of where a request comes from as an upload."""

import re
import time
import urllib.parse

import pytest

from harness.clients import request_bytes
from harness.resumable import ask
from harness.scenarios import secure_ready
from http_checks import assert_log_line

ADDRESS = "10.77.1.2"
SERVICES = [80, 443]
LIMIT = 64 * 1024


def text_request(text, headers=()):
    body = urllib.parse.urlencode({"text": text}).encode()
    fields = [("Content-Type", "application/x-www-form-urlencoded"), *headers, ("Content-Length", str(len(body)))]
    return request_bytes("POST", "/text", ADDRESS, fields, body)


def texts_stored(run):
    return sorted(run.downloads.glob("Text *.txt")) if run.downloads.exists() else []


def lines_of(run, port, count):
    if port == 80:
        return run.wait_log_lines(count)
    return run.wait_log_lines(count + 1, secure=True)[1:]


@pytest.mark.parametrize("port", SERVICES)
def test_text_is_stored_named_for_its_minute_and_shown_escaped(launch, port):
    run = secure_ready(launch())
    text = "https://example.test/a?b=1\x1b[2J caf\u00e9\nsecond line"
    answer = ask(run, port, text_request(text))[1]
    assert answer.status == 200, answer.status_line
    again = ask(run, port, text_request("again"))[1]
    assert again.status == 200, again.status_line
    files = texts_stored(run)
    assert len(files) == 2, files
    by_content = {path.read_bytes(): path.name for path in files}
    assert set(by_content) == {text.encode(), b"again"}
    for name in by_content.values():
        assert re.fullmatch(r"Text \d{4}-\d\d-\d\d \d\d\.\d\d( \(1\))?\.txt", name), name
    assert by_content[text.encode()].startswith("Text " + time.strftime("%Y-%m-%d"))
    # The escape sequence is shown as text and only the first line is shown.
    run.term.wait_for_text('text received: "https://example.test/a?b=1\\x1B[2J caf\u00e9"')
    assert "second line" not in run.term.text()
    lines = lines_of(run, port, 2)
    assert_log_line(lines[0], ADDRESS, "POST", "/text", 200, len(answer.raw))


@pytest.mark.parametrize("port", SERVICES)
def test_64_kib_are_taken_and_one_byte_more_is_refused_with_its_page(launch, port):
    run = secure_ready(launch())
    assert ask(run, port, text_request("a" * LIMIT))[1].status == 200
    refused = ask(run, port, text_request("a" * (LIMIT + 1)))[1]
    assert refused.status == 413, refused.status_line
    assert b"Text too long" in refused.body
    assert [path.stat().st_size for path in texts_stored(run)] == [LIMIT]


def test_two_texts_in_one_minute_never_replace_each_other(launch):
    run = launch().wait_ready()
    for word in ("one", "two", "three"):
        assert ask(run, 80, text_request(word))[1].status == 200
    names = sorted(path.name for path in texts_stored(run))
    contents = sorted(path.read_text() for path in texts_stored(run))
    assert contents == ["one", "three", "two"], names
    assert any(name.endswith(" (1).txt") for name in names), names


def test_text_from_another_site_is_refused(launch):
    run = launch().wait_ready()
    answer = ask(run, 80, text_request("hi", [("Origin", "http://other.test")]))[1]
    assert answer.status == 403, answer.status_line
    assert texts_stored(run) == []
