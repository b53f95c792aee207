"""The secure service on port 443: certificate, keep-alive sessions, request
rules, uploads and the stop command."""

import random
import re
import socket
import ssl
import subprocess
import time

import pytest

from harness.clients import (BioTls, curl, multipart_body, parse_response, read_one_response,
                             read_until_closed, request_bytes, tls_connect, upload_request, wait_close_notify)
from harness.scenarios import secure_ready, wait_for_temporary_files
from http_checks import assert_filled, assert_log_line, assert_page_response, utc_offset

ADDRESS = "10.77.1.2"
CERTIFICATE_LINE = re.compile(r"\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d [+-]\d{4} -- "
                              r"Create certificate or replace existing one\n")


def content_of(size, seed=0):
    return random.Random(size * 104729 + seed).randbytes(size)


def page(run, theme, name):
    return run.site / "html" / "en" / theme / name


def request(target, method="GET", headers=(), body=b"", host=ADDRESS, version="HTTP/1.1"):
    return request_bytes(method, target, host, list(headers), body, version)


def ask(tls, data):
    tls.sendall(data)
    response, leftover = read_one_response(tls)
    assert response is not None, "the session ended instead of answering"
    assert leftover == b""
    return response


def secure_lines(run, count):
    """The secure log's request lines, after the certificate line."""
    lines = run.wait_log_lines(count + 1, secure=True)
    assert CERTIFICATE_LINE.fullmatch(lines[0]), lines[0]
    return lines[1:]


def test_keep_alive_session_then_close_notify_after_two_idle_seconds(launch):
    run = secure_ready(launch())
    with tls_connect(run.ns, run.chosen) as tls:
        sizes = []
        for target, expected in (("/", ("light", "index")), ("/credits", ("light", "credits"))):
            response = ask(tls, request(target))
            assert_page_response(response, "text/html", connection="Keep-Alive")
            assert_filled(page(run, *expected), response.body)
            sizes.append(len(response.raw))
        response = ask(tls, request("/images/tbw_top_bg.png"))
        assert_page_response(response, "image/png", connection="Keep-Alive")
        assert response.body == (run.site / "images/bw_images_light_theme/tbw_top_bg.png").read_bytes()
        sizes.append(len(response.raw))
        idle = wait_close_notify(tls)
        assert 1.5 <= idle <= 4.0, idle
    lines = secure_lines(run, 3)
    for line, target, size in zip(lines, ("/", "/credits", "/images/tbw_top_bg.png"), sizes):
        assert_log_line(line, ADDRESS, "GET", target, 200, size)
    x, y = run.activity_home()
    run.term.wait_for_text("incoming connection received", row=y, column=x)
    assert "incoming connection received" not in run.term.text(y + 1)


REJECTED = [
    ("Host with port", request("/", host=f"{ADDRESS}:443")),
    ("no Host", request("/", host=None)),
    ("HTTP/1.0", request("/", version="HTTP/1.0")),
    ("theme body in capitals", request("/theme", "POST", [("Content-Length", "10")], b"THEME=DARK")),
]


@pytest.mark.parametrize("name, data", REJECTED, ids=[name for name, _ in REJECTED])
def test_rejected_request_ends_session_without_answer_or_line(launch, name, data):
    run = secure_ready(launch())
    with tls_connect(run.ns, run.chosen) as tls:
        # An answered request first, so the session is known to be up.
        ask(tls, request("/credits"))
        tls.sendall(data)
        wait_close_notify(tls, timeout=5)
    time.sleep(0.3)
    assert len(secure_lines(run, 1)) == 1


def test_session_rules_for_methods_targets_and_theme(launch):
    run = secure_ready(launch())
    with tls_connect(run.ns, run.chosen) as tls:
        # HEAD and POST elsewhere are answered with nothing, logged, and the
        # session goes on: the next answer is the next request's.
        tls.sendall(request("/", "HEAD"))
        tls.sendall(request("/other", "POST", [("Content-Length", "3")], b"abc"))
        response = ask(tls, request("/credits"))
        assert_filled(page(run, "light", "credits"), response.body)

        response = ask(tls, request("/nothing", headers=[("Cookie", "theme=dark")]))
        assert response.status_line == "HTTP/1.1 404 Not Found"
        assert_filled(page(run, "dark", "erreur_404"), response.body)
        not_found_size = len(response.raw)

        # A cookie naming neither theme keeps the theme of the previous request.
        response = ask(tls, request("/", headers=[("Cookie", "lang=fr")]))
        assert_filled(page(run, "dark", "index"), response.body)
        response = ask(tls, request("/"))
        assert_filled(page(run, "light", "index"), response.body)

        body = b"theme=dark"
        response = ask(tls, request("/theme", "POST", [("Content-Length", str(len(body)))], body))
        assert response.status_line == "HTTP/1.1 301 Moved Permanently"
        assert response.header("Set-Cookie").startswith("theme=dark; Expires=")
        response = ask(tls, request("/", headers=[("Cookie", "lang=fr")]))
        assert_filled(page(run, "dark", "index"), response.body)
    lines = secure_lines(run, 8)
    expected = [("HEAD", "/", 200, 0), ("POST", "/other", 200, 0), ("GET", "/credits", 200, None),
                ("GET", "/nothing", 404, not_found_size), ("GET", "/", 200, None), ("GET", "/", 200, None),
                ("POST", "/theme", 200, 0), ("GET", "/", 200, None)]
    for line, (method, target, status, size) in zip(lines, expected):
        if size is None:
            assert f'"{method} {target} HTTP/1.1" {status} ' in line, line
        else:
            assert_log_line(line, ADDRESS, method, target, status, size)


def test_certificate_names_the_address_and_is_reused_by_the_next_run(launch):
    first = secure_ready(launch())
    with tls_connect(first.ns, first.chosen) as tls:
        certificate = tls.getpeercert(binary_form=True)
    text = subprocess.run(["openssl", "x509", "-inform", "DER", "-noout", "-text"], input=certificate,
                          capture_output=True, timeout=10, check=True).stdout.decode()
    assert "Subject: CN = brindleway_localhost" in text
    assert re.search(r"X509v3 Subject Alternative Name: critical\s+IP Address:10\.77\.1\.2\s*\n", text), text
    assert "DNS:" not in text
    assert "TLS Web Server Authentication" in text
    first_plain = read_until_closed_plain(first, "/credits")
    first.term.signal(15)
    assert first.term.wait_exit() == 1

    second = secure_ready(launch(home=first.home))
    with tls_connect(second.ns, second.chosen) as tls:
        assert tls.getpeercert(binary_form=True) == certificate
        ask(tls, request("/credits"))
    lines = second.wait_log_lines(2, secure=True)
    assert CERTIFICATE_LINE.fullmatch(lines[0]) and "Create certificate" not in lines[1]
    # The same day's files are appended to, not started afresh.
    second_plain = read_until_closed_plain(second, "/settings")
    plain = second.wait_log_lines(2)
    assert_log_line(plain[0], ADDRESS, "GET", "/credits", 200, len(first_plain))
    assert_log_line(plain[1], ADDRESS, "GET", "/settings", 200, len(second_plain))


def read_until_closed_plain(run, target):
    with run.ns.connect(run.chosen, 80) as sock:
        sock.sendall(request(target))
        return read_until_closed(sock)


def test_curl_uploads_over_https_stored_byte_for_byte(launch, tmp_path):
    run = secure_ready(launch())
    sizes = [0, 1025, 100000, 2000000]
    for number, size in enumerate(sizes):
        path = tmp_path / f"secure{size}.bin"
        path.write_bytes(content_of(size))
        result = curl(run.ns, ["-k", "-i", "-H", "Expect:", "-F", f"file=@{path}", f"https://{ADDRESS}/upload"])
        assert result.returncode == 0, result.stderr.decode()
        response = parse_response(result.stdout)
        assert_page_response(response, "text/html", connection="Keep-Alive")
        assert assert_filled(page(run, "light", "success"), response.body)[0] == path.name
        assert (run.downloads / path.name).read_bytes() == content_of(size)
        line = secure_lines(run, number + 1)[-1]
        assert_log_line(line, ADDRESS, "POST", "/upload", 200, len(response.raw))


@pytest.mark.parametrize("size", [10, 5000, 300000])
def test_upload_written_with_its_header_block_in_one_write(launch, size):
    run = secure_ready(launch())
    with tls_connect(run.ns, run.chosen) as tls:
        response = ask(tls, upload_request(ADDRESS, "one-write.bin", content_of(size)))
        assert response.status == 200
        # The session stays open for the next request.
        assert ask(tls, request("/credits")).status == 200
    assert (run.downloads / "one-write.bin").read_bytes() == content_of(size)


def test_broken_secure_upload_leaves_nothing(launch):
    run = secure_ready(launch())
    data = upload_request(ADDRESS, "cut.bin", content_of(300000))
    with tls_connect(run.ns, run.chosen) as tls:
        tls.sendall(data[:150000])
        deadline = time.monotonic() + 10
        while not list(run.downloads.glob("*.tmp")) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert list(run.downloads.glob("*.tmp"))
    deadline = time.monotonic() + 10
    while list(run.downloads.iterdir()) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert list(run.downloads.iterdir()) == []
    with tls_connect(run.ns, run.chosen) as tls:
        assert ask(tls, request("/credits")).status == 200


@pytest.mark.parametrize("size", [100, 40000])
def test_request_behind_a_failed_upload_is_never_answered_to_the_next_client(launch, size):
    # 100 bytes: the pipelined request waits in the request buffer; 40000: the
    # body spans records and it waits as decrypted, unread bytes of the last one.
    run = secure_ready(launch())
    failed = upload_request(ADDRESS, "refused.bin", content_of(size), closing=b"\r\n--not-the-boundary--\r\n")
    with tls_connect(run.ns, run.chosen) as tls:
        tls.sendall(failed + request("/settings"))
        assert wait_close_notify(tls, timeout=5) < 5
    with tls_connect(run.ns, run.chosen) as tls:
        response = ask(tls, request("/credits"))
        assert_filled(page(run, "light", "credits"), response.body)
    lines = secure_lines(run, 1)
    assert '"GET /credits HTTP/1.1" 200 ' in lines[0], lines
    time.sleep(0.3)
    assert len(secure_lines(run, 1)) == 1, run.wait_log_lines(1, secure=True)
    assert list(run.downloads.iterdir()) == []


def test_plain_http_on_443_gets_nothing_and_next_client_is_served(launch):
    run = secure_ready(launch())
    with run.ns.connect(run.chosen, 443) as sock:
        sock.sendall(request("/"))
        answer = read_until_closed(sock, timeout=10)
    assert b"HTTP/" not in answer
    assert not answer or answer[0] == 0x15, f"only a TLS alert may come back: {answer[:40]!r}"
    with tls_connect(run.ns, run.chosen) as tls:
        assert ask(tls, request("/credits")).status == 200


def test_client_hello_in_two_pieces(launch):
    run = secure_ready(launch())
    with run.ns.connect(run.chosen, 443) as sock:
        client = BioTls(sock)
        client.handshake(first_flight_cuts=[7])
        client.send(request("/credits"))
        response = client.recv_response()
    assert_filled(page(run, "light", "credits"), response.body)


def test_quit_over_https_ends_with_1_without_line(launch):
    run = secure_ready(launch())
    with tls_connect(run.ns, run.chosen) as tls:
        ask(tls, request("/credits"))
        response = ask(tls, request("/quit"))
        assert_filled(page(run, "light", "stopped"), response.body)
    assert run.term.wait_exit() == 1
    assert len(secure_lines(run, 1)) == 1
    assert run.log_lines() == []


def _half_sent(run, connection, name, content):
    """Sends all of an upload but the second half of its content."""
    data = upload_request(ADDRESS, name, content)
    split = len(data) - len(content) // 2
    connection.sendall(data[:split])
    return data[split:]


def test_uploads_on_both_services_at_once(launch):
    run = secure_ready(launch())
    plain_content, secure_content = content_of(300000, 1), content_of(200000, 2)
    with run.ns.connect(run.chosen, 80, timeout=30) as plain:
        plain_rest = _half_sent(run, plain, "over-http.bin", plain_content)
        wait_for_temporary_files(run, 1)
        with tls_connect(run.ns, run.chosen) as tls:
            assert ask(tls, upload_request(ADDRESS, "over-https.bin", secure_content)).status == 200
        plain.sendall(plain_rest)
        response = parse_response(read_until_closed(plain))
    assert response.status == 200
    assert {p.name: p.read_bytes() for p in run.downloads.iterdir()} == {
        "over-http.bin": plain_content, "over-https.bin": secure_content}


def test_a_file_flushed_behind_its_writes_lands_whole_on_both_services(launch, tmp_path):
    """A file of several flush steps (the PC flushes every 32 MiB behind the
    writes, on a thread of its own) lands byte for byte over either service."""
    run = secure_ready(launch())
    content = content_of(72 * 1024 * 1024 + 4099, 3)
    source = tmp_path / "large.bin"
    source.write_bytes(content)
    for scheme in ("http", "https"):
        result = curl(run.ns, ["-k", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Expect:",
                               "-F", f"file=@{source};filename={scheme}.bin", f"{scheme}://{ADDRESS}/upload"],
                      timeout=120)
        assert result.stdout == b"200", result.stderr.decode()
        assert (run.downloads / f"{scheme}.bin").read_bytes() == content


def test_closing_the_terminal_removes_both_temporary_files(launch):
    run = secure_ready(launch())
    with run.ns.connect(run.chosen, 80, timeout=30) as plain:
        _half_sent(run, plain, "over-http.bin", content_of(300000, 1))
        wait_for_temporary_files(run, 1)
        with tls_connect(run.ns, run.chosen) as tls:
            _half_sent(run, tls, "over-https.bin", content_of(300000, 2))
            wait_for_temporary_files(run, 2)
            run.term.signal(1)
            assert run.term.wait_exit() == 1
    assert list(run.downloads.iterdir()) == []
