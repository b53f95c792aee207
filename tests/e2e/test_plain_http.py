"""The plain service on port 80: routes, responses, commands and the access
log, seen from a client inside the namespace."""

import datetime
import email.utils
import os
import pwd
import socket
import time

import pytest

from harness.clients import exchange, parse_response, read_until_closed, request_bytes
from http_checks import (REDIRECT_HEADERS, assert_clock_text, assert_filled, assert_log_line,
                         assert_page_response, assert_recent_http_date)

ADDRESS = "10.77.1.2"
USER = pwd.getpwuid(os.geteuid()).pw_name


def get(run, target, cookie=None, host=ADDRESS, extra=(), timeout=10.0):
    headers = list(extra) + ([("Cookie", cookie)] if cookie else [])
    raw = exchange(run.ns, run.chosen, request_bytes("GET", target, host, headers), timeout=timeout)
    return parse_response(raw)


def page(run, theme, name):
    return run.site / "html" / "en" / theme / name


def image(run, theme, name):
    return run.site / "images" / f"bw_images_{theme}_theme" / name


# target, cookie, expected file (theme, page name) or image path, status
ROUTES = [
    ("/", None, ("light", "index"), 200),
    ("/", "theme=dark", ("dark", "index"), 200),
    ("/", "theme=darker; lang=fr", ("dark", "index"), 200),
    ("/", "lang=fr; theme=dark", ("light", "index"), 200),
    ("/", "theme=light", ("light", "index"), 200),
    ("/credits", "theme=dark", ("dark", "credits"), 200),
    ("/settings", None, ("light", "settings"), 200),
    ("/erreur_fichier_nul", None, ("light", "erreur_fichier_nul"), 200),
    ("*credits", None, ("light", "credits"), 200),
    ("/favicon.ico", "theme=dark", "images/favicon.ico", 200),
    ("/images/tbw_bg.png", "theme=dark", "images/bw_images_dark_theme/tbw_bg.png", 200),
    ("/images/crypto_lock_illu_marlowquint.png", None,
     "images/bw_images_light_theme/crypto_lock_illu_marlowquint.png", 200),
    ("/index", None, ("light", "erreur_404"), 404),
    ("/Credits", "theme=dark", ("dark", "erreur_404"), 404),
    ("/credits?x=1", None, ("light", "erreur_404"), 404),
    ("/images/nothing.png", None, ("light", "erreur_404"), 404),
    ("/theme", None, ("light", "erreur_404"), 404),
    ("/upload", None, ("light", "erreur_404"), 404),
]


def test_routes_themes_and_log_lines(launch):
    run = launch().wait_ready()
    failures = []
    for number, (target, cookie, expected, status) in enumerate(ROUTES):
        try:
            response = get(run, target, cookie)
            if isinstance(expected, tuple):
                assert_page_response(response, "text/html", status_line=(
                    "HTTP/1.1 200 Ok" if status == 200 else "HTTP/1.1 404 Not Found"))
                texts = assert_filled(page(run, *expected), response.body)
                assert_clock_text(texts[-1])
                if expected[1] in ("index", "erreur_fichier_nul"):
                    assert texts[0] == USER
            else:
                data = (run.site / expected).read_bytes()
                mime = "image/x-icon" if expected.endswith(".ico") else "image/png"
                assert_page_response(response, mime)
                assert response.body == data
            line = run.wait_log_lines(number + 1)[-1]
            assert_log_line(line, ADDRESS, "GET", target, status, len(response.raw))
        except AssertionError as error:
            failures.append(f"GET {target} (cookie {cookie}): {error}")
    assert not failures, "\n\n".join(failures)


DROPPED = [
    ("no Host", request_bytes("GET", "/", None)),
    ("Host with port", request_bytes("GET", "/", f"{ADDRESS}:80")),
    ("Host by name", request_bytes("GET", "/", "localhost")),
    ("Host loopback", request_bytes("GET", "/", "127.0.0.1")),
    ("Hostname is not Host", request_bytes("GET", "/", None, [("Hostname", ADDRESS)])),
    ("lower-case method", request_bytes("get", "/", ADDRESS)),
    ("PUT", request_bytes("PUT", "/", ADDRESS, [("Content-Length", "0")])),
    ("HEAD", request_bytes("HEAD", "/", ADDRESS)),
    ("HTTP/1.0", request_bytes("GET", "/", ADDRESS, version="HTTP/1.0")),
    ("header without colon", b"GET / HTTP/1.1\r\nHost " + ADDRESS.encode() + b"\r\n\r\n"),
    ("CR without LF", b"GET / HTTP/1.1\rHost: " + ADDRESS.encode() + b"\r\n\r\n"),
    ("closed before the blank line", b"GET / HTTP/1.1\r\nHost: " + ADDRESS.encode() + b"\r\n"),
]


def test_requests_dropped_without_answer_or_log_line(launch):
    run = launch().wait_ready()
    failures = []
    for name, data in DROPPED:
        with run.ns.connect(run.chosen, 80) as sock:
            sock.sendall(data)
            sock.shutdown(socket.SHUT_WR)
            answer = read_until_closed(sock)
        if answer:
            failures.append(f"{name}: answered {answer[:80]!r}")
    assert not failures, "\n".join(failures)
    # The service goes on, the header name is matched whatever its case, and
    # only that request leaves a line.
    raw = exchange(run.ns, run.chosen, b"GET /credits HTTP/1.1\r\nhOST: " + ADDRESS.encode() + b"\r\n\r\n")
    assert parse_response(raw).status == 200
    [line] = run.wait_log_lines(1)
    assert_log_line(line, ADDRESS, "GET", "/credits", 200, len(raw))
    time.sleep(0.3)
    assert len(run.log_lines()) == 1


def test_one_request_per_connection(launch):
    run = launch().wait_ready()
    one = request_bytes("GET", "/credits", ADDRESS)
    raw = exchange(run.ns, run.chosen, one + request_bytes("GET", "/settings", ADDRESS))
    response = parse_response(raw)
    assert_filled(page(run, "light", "credits"), response.body)
    assert len(run.wait_log_lines(1)) == 1
    time.sleep(0.3)
    assert len(run.log_lines()) == 1


def test_post_to_other_target_sends_nothing_and_logs_zero_bytes(launch):
    run = launch().wait_ready()
    raw = exchange(run.ns, run.chosen, request_bytes("POST", "/other", ADDRESS, [("Content-Length", "3")], b"abc"))
    assert raw == b""
    [line] = run.wait_log_lines(1)
    assert_log_line(line, ADDRESS, "POST", "/other", 200, 0)


def expected_expiry(now):
    """The same day and time one year on, with that day's own weekday; 29
    February becomes 28 February."""
    try:
        later = now.replace(year=now.year + 1)
    except ValueError:
        later = now.replace(year=now.year + 1, day=28)
    return later


def test_theme_change_redirect_and_cookie(launch):
    run = launch().wait_ready()
    body = b"theme=dark"
    before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    raw = exchange(run.ns, run.chosen, request_bytes(
        "POST", "/theme", ADDRESS, [("Content-Type", "application/x-www-form-urlencoded"),
                                    ("Content-Length", str(len(body)))], body))
    after = datetime.datetime.now(datetime.timezone.utc)
    response = parse_response(raw)
    assert response.status_line == "HTTP/1.1 301 Moved Permanently"
    assert [name for name, _ in response.headers] == REDIRECT_HEADERS
    assert response.header("Cache-Control") == "no-cache, no-store, must-revalidate"
    assert response.header("Connection") == "Keep-Alive"
    assert response.header("Server") == "brindleway/5.53"
    assert_recent_http_date(response.header("Date"))
    assert response.header("Content-Length") == "0"
    assert response.header("Content-Language") == "fr_FR"
    assert response.header("Location") == "/"
    assert response.body == b""
    cookie, _, expires = response.header("Set-Cookie").partition("; Expires=")
    assert cookie == "theme=dark"
    when = email.utils.parsedate_to_datetime(expires)
    assert expires == email.utils.format_datetime(when, usegmt=True), "the weekday must be the day's own"
    assert expected_expiry(before) <= when <= expected_expiry(after)
    [line] = run.wait_log_lines(1)
    assert_log_line(line, ADDRESS, "POST", "/theme", 200, 0)

    response = get(run, "/", cookie)
    assert_filled(page(run, "dark", "index"), response.body)


@pytest.mark.parametrize("headers, body", [
    ([("Content-Length", "10")], b"THEME=DARK"),
    ([("Content-Length", "0")], b""),
    ([], b"theme=dark"),
    ([("Content-Length", "9")], b"theme=dar"),
], ids=["capitals", "empty", "no-length", "short"])
def test_refused_theme_change_is_dropped_without_line(launch, headers, body):
    run = launch().wait_ready()
    raw = exchange(run.ns, run.chosen, request_bytes("POST", "/theme", ADDRESS, headers, body))
    assert raw == b""
    get(run, "/credits")
    [line] = run.wait_log_lines(1)
    assert '"GET /credits' in line


def test_open_folder_answers_index_and_logs_it(launch, tmp_path):
    run = launch(start=False)
    tools = tmp_path / "tools"
    tools.mkdir()
    record = tmp_path / "opened"
    opener = tools / "xdg-open"
    opener.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> {record}\n")
    opener.chmod(0o755)
    run.env["PATH"] = f"{tools}:{run.env['PATH']}"
    run.start().wait_ready()

    response = get(run, "/openRep")
    # The page's answer, with the word that the PC's file manager started.
    opened = response.header("Folder-Opened")
    response.headers = [(name, value) for name, value in response.headers if name != "Folder-Opened"]
    assert_page_response(response, "text/html")
    assert opened == "?1"
    assert_filled(page(run, "light", "index"), response.body)
    [line] = run.wait_log_lines(1)
    assert_log_line(line, ADDRESS, "GET", "/index", 200, len(response.raw))
    deadline = time.monotonic() + 5
    while not record.exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    assert record.exists(), "the folder was not opened"
    assert record.read_text().strip().rstrip("/") == str(run.downloads)


def test_quit_answers_error_page_and_ends_with_0_without_line(launch):
    run = launch().wait_ready()
    get(run, "/credits")
    run.wait_log_lines(1)
    response = get(run, "/quit")
    assert_page_response(response, "text/html")
    assert_filled(page(run, "light", "stopped"), response.body)
    assert run.term.wait_exit() == 0
    assert len(run.log_lines()) == 1


def test_unreadable_resource_answers_500_and_service_goes_on(launch):
    run = launch(start=False)
    image(run, "light", "tbw_bg.png").unlink()
    page(run, "light", "credits").unlink()
    run.start().wait_ready()
    for target in ("/images/tbw_bg.png", "/credits"):
        response = get(run, target)
        assert response.status == 500, response.status_line
        assert response.status_line.startswith("HTTP/1.1 500 ")
    run.term.wait_for_text("Cannot serve the resource error: 2")
    response = get(run, "/settings")
    assert_filled(page(run, "light", "settings"), response.body)


def test_silent_client_is_dropped_and_next_client_served(launch):
    run = launch().wait_ready()
    with run.ns.connect(run.chosen, 80, timeout=20) as silent:
        opened = time.monotonic()
        response = get(run, "/credits", timeout=20)   # served beside the silent client
        assert response.status == 200
        assert time.monotonic() - opened < 1
        assert read_until_closed(silent, timeout=8) == b""
        assert 2.5 <= time.monotonic() - opened <= 6


def test_pages_show_notice_and_activity_area_clears_after_six_rows(launch):
    run = launch().wait_ready()
    column, home = run.activity_home()
    notice = "incoming connection received"
    get(run, "/")
    run.term.wait_for_text(notice, row=home, column=column)
    # Images and the error page leave no notice.
    get(run, "/images/tbw_bg.png")
    get(run, "/nothing")
    time.sleep(0.3)
    assert run.term.text(home + 1)[column:118].strip() == ""
    for row in range(home + 1, home + 5):
        get(run, "/credits")
        run.term.wait_for_text(notice, row=row, column=column)
    cell = run.term.cell(column, home)
    assert cell.foreground == 8 and not cell.underline
    # The sixth page line moves the cursor six rows down: the area is cleared.
    get(run, "/credits")
    run.term.wait_until(lambda: all(run.term.screen.display[r][column:100].strip() == ""
                                    for r in range(home, home + 7)), 5, "the activity area to clear")
    frame = run.term.text(home)
    assert frame[1] == "│" and frame[118] == "│" and frame[2:21] == "Show send/receive: "
    get(run, "/credits")
    run.term.wait_for_text(notice, row=home, column=column)


def test_odd_targets_are_logged_literally_and_within_the_line(launch):
    run = launch().wait_ready()
    percent = "/a%20b%s%n%x"
    response = get(run, percent)
    assert response.status == 404
    [line] = run.wait_log_lines(1)
    assert_log_line(line, ADDRESS, "GET", percent, 404, len(response.raw))

    long_target = "/" + "t" * 235   # the longest request line the plain reader takes
    response = get(run, long_target)
    assert response.status == 404
    line = run.wait_log_lines(2)[-1]
    assert len(line) <= 255, len(line)
    assert line.startswith(f"{ADDRESS} - - [") and '"GET /ttt' in line, line
    assert line.endswith(f'" 404 {len(response.raw)}\n'), line
