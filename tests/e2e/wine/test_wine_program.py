"""The program built for Windows under Wine, on a terminal of 120x30 in a
private namespace: the start-up screen, uploads into the Downloads folder
Wine links to the test's home, names Windows would read as something else,
the access logs, another web site's requests and /quit.

Every Wine start costs seconds, so one program run serves the whole module,
in file order; each test looks only at what it changes itself, and /quit,
which ends the run, comes last.
"""

import dataclasses
import os
import random
import re
import time

from harness.clients import curl, exchange, parse_response, read_until_closed, request_bytes, upload_request
from http_checks import assert_clock_text, assert_filled, assert_log_line, assert_page_response
from screens import BLACK, FRAME_LEFT, FRAME_RIGHT, LIGHT_GREY, header, mismatches

ADDRESS = "10.77.1.2"
TITLE = "Brindleway by Tollerbankwood"
# Wine makes the certificate's CNG key but will not sign a certificate with
# one, so the secure thread reports that step in the activity area and the
# plain service goes on.
NO_SECURE_SIDE = "CertCreateSelfSignCertificate failed (error: 87)"


class ConsoleView:
    """The terminal read as the console's cells. Wine writes the console's
    default attribute (light grey on black) as the terminal's default
    colours, so those read back as the console colours they stand for."""

    def __init__(self, term):
        self.term = term

    def text(self, row):
        return self.term.text(row)

    def cell(self, column, row):
        cell = self.term.cell(column, row)
        return dataclasses.replace(cell, fg="white" if cell.fg == "default" else cell.fg,
                                   bg="black" if cell.bg == "default" else cell.bg)


def content_of(size, seed):
    return random.Random(size * 7919 + seed).randbytes(size)


def stored(run):
    return {path.name: path.read_bytes() for path in run.downloads.iterdir()}


def success_name(run, response):
    """The file name the success page shows."""
    assert_page_response(response, "text/html")
    texts = assert_filled(run.site / "html" / "en" / "light" / "success", response.body)
    assert_clock_text(texts[4])
    return texts[0]


def upload(run, name, content):
    raw = exchange(run.ns, run.chosen, upload_request(ADDRESS, name, content), timeout=30)
    return parse_response(raw)


def assert_new_log_line(run, before, method, target, status, size):
    """The plain log gained exactly one line, this one."""
    line = run.wait_log_lines(before + 1)[-1]
    assert_log_line(line, ADDRESS, method, target, status, size)


def test_header_screen_reads_as_on_linux(program):
    """Text and colours cell for cell. Not compared: the frame's grid lines
    and the URL's underline, which the console draws and Wine shows as blank
    cells and plain text."""
    term = program.term
    term.wait_output_quiet()
    # A secure side that fails before it has a certificate leaves the HTTPS
    # address and the fingerprint out.
    x, y = program.activity_home()
    secure_failed = term.text(y)[x:].startswith(NO_SECURE_SIDE)
    layout = header((ADDRESS,), secure=not secure_failed)
    frame_top = layout.frame_top
    layout.texts = [(column, row, text, colour, False) for column, row, text, colour, _ in layout.texts]
    layout.frame_top = None
    if secure_failed:
        layout.text(x, y, NO_SECURE_SIDE, LIGHT_GREY)
    view = ConsoleView(term)
    problems = mismatches(view, layout)

    frame = [(c, r) for r in (frame_top, frame_top + 9) for c in range(FRAME_LEFT, FRAME_RIGHT + 1)]
    frame += [(c, r) for r in range(frame_top + 1, frame_top + 9) for c in (FRAME_LEFT, FRAME_RIGHT)]
    for column, row in frame:
        cell = view.cell(column, row)
        if (cell.foreground, cell.background) != (LIGHT_GREY, BLACK):
            problems.append(f"frame cell ({column},{row}) {cell} is not light grey on black")
            break
    assert not problems, "\n".join(problems)
    assert term.screen.title == TITLE
    assert term.screen.cursor.hidden
    # The one address shown is the namespace's own, and the service is bound to it alone.
    assert program.ns.listeners(80) == {ADDRESS}


def test_another_sites_quit_and_upload_are_refused_and_the_program_runs_on(program):
    before = stored(program)
    lines = len(program.log_lines())
    elsewhere = "http://10.77.1.9:8000"
    requests = [("GET", "/quit", request_bytes("GET", "/quit", ADDRESS, [("Referer", f"{elsewhere}/page.html")])),
                ("POST", "/upload", upload_request(ADDRESS, "dropped.bin", b"not the visitor's",
                                                   [("Origin", elsewhere)]))]
    for number, (method, target, data) in enumerate(requests):
        response = parse_response(exchange(program.ns, program.chosen, data, timeout=30))
        assert response.status_line == "HTTP/1.1 403 Forbidden"
        assert (response.header("Content-Length"), response.body) == ("0", b"")
        assert_new_log_line(program, lines + number, method, target, 403, len(response.raw))
        assert program.term.running()
    program.term.wait_for_text(f"refused a request from another web site ({ADDRESS})")
    assert stored(program) == before


def test_names_windows_reads_otherwise_are_refused_with_nothing_written(program):
    before = stored(program)
    lines = len(program.log_lines())
    # A device name with an extension, an alternate data stream, and the null
    # device that would swallow the data and report a success.
    for number, name in enumerate(["CON.txt", "a:b", "NUL"]):
        marker = f"refused-content-{number}-".encode() * 4
        raw = exchange(program.ns, program.chosen, upload_request(ADDRESS, name, marker))
        assert raw == b"", f"{name}: answered {raw[:80]!r}"
        assert marker not in program.term.raw_bytes(), f"{name}: the content reached the console"
        assert stored(program) == before, f"{name}: wrote {sorted(set(stored(program)) - set(before))}"
    assert len(program.log_lines()) == lines


def test_curl_upload_of_5_mb_stored_byte_for_byte_and_same_name_kept_beside(program, tmp_path):
    content = content_of(5 * 1024 * 1024, 1)
    (tmp_path / "movie.bin").write_bytes(content)
    lines = len(program.log_lines())
    result = curl(program.ns, ["-i", "-H", "Expect:", "-F", f"file=@{tmp_path / 'movie.bin'}",
                               f"http://{ADDRESS}/upload"])
    assert result.returncode == 0, result.stderr.decode()
    response = parse_response(result.stdout)
    assert success_name(program, response) == "movie.bin"
    assert (program.downloads / "movie.bin").read_bytes() == content
    assert_new_log_line(program, lines, "POST", "/upload", 200, len(response.raw))

    again = content_of(5000, 2)
    response = upload(program, "movie.bin", again)
    assert success_name(program, response) == "movie (1).bin"
    assert (program.downloads / "movie.bin").read_bytes() == content
    assert (program.downloads / "movie (1).bin").read_bytes() == again
    assert_new_log_line(program, lines + 1, "POST", "/upload", 200, len(response.raw))
    assert not [name for name in stored(program) if name.endswith(".tmp")]


def test_two_uploads_at_once_and_a_page_answered_during_them(program):
    """Each connection has a thread of its own: while two uploads of one name
    are half sent, a page is answered, and both files land."""
    first, second = content_of(400000, 4), content_of(300000, 5)
    senders = []
    for content in (first, second):
        sock = program.ns.connect(program.chosen, 80, timeout=30)
        data = upload_request(ADDRESS, "pair.bin", content)
        split = len(data) - len(content) // 2
        sock.sendall(data[:split])
        senders.append((sock, data[split:]))
    try:
        deadline = time.monotonic() + 20
        while len([p for p in program.downloads.iterdir() if p.name.startswith("pair.bin")]) < 2:
            assert time.monotonic() < deadline, sorted(stored(program))
            time.sleep(0.05)
        started = time.monotonic()
        raw = exchange(program.ns, program.chosen, request_bytes("GET", "/credits", ADDRESS), timeout=10)
        assert parse_response(raw).status == 200
        assert time.monotonic() - started < 2
        # The one started last ends first and takes the name.
        for sock, rest in reversed(senders):
            sock.sendall(rest)
            assert parse_response(read_until_closed(sock, timeout=30)).status == 200
    finally:
        for sock, _ in senders:
            sock.close()
    assert (program.downloads / "pair.bin").read_bytes() == second
    assert (program.downloads / "pair (1).bin").read_bytes() == first


def test_utf8_name_stored_as_sent_and_shown_one_cell_per_character(program):
    content = content_of(3000, 3)
    response = upload(program, "été.bin", content)
    assert success_name(program, response) == "été.bin"
    assert (program.downloads / "été.bin").read_bytes() == content
    assert "été.bin".encode() in os.listdir(bytes(program.downloads))
    x, y = program.activity_home()
    # The screen is painted a moment after the answer: the rows of the
    # transfer before this one may still show until then.
    program.term.wait_for_text("été.bin", row=y + 2)
    program.term.wait_for_text(" 100 % ", row=y, column=x + 53)
    assert re.fullmatch(r"File: Downloads[\\/]été\.bin *", program.term.text(y + 2)[x:118]), program.term.dump()


def test_access_logs_in_the_profile_with_windows_line_ends(program):
    lines = len(program.log_lines())
    response = parse_response(exchange(program.ns, program.chosen, request_bytes("GET", "/credits", ADDRESS)))
    assert response.status == 200
    assert_new_log_line(program, lines, "GET", "/credits", 200, len(response.raw))
    plain, secure = program.log_paths()
    assert plain.parent.relative_to(program.profile).parts[0] == ".bwlogs"
    # The secure side got as far as deciding to make its certificate. The
    # day's log is shared with the runs of other modules in the same profile,
    # so each of them may have left its own line before this one.
    data = secure.read_bytes()
    assert data.count(b"\n") == data.count(b"\r\n"), data[-200:]
    secure_lines = data.split(b"\r\n")
    assert secure_lines[-1] == b"" and len(secure_lines) >= 2, secure_lines
    assert all(line.endswith(b" -- Create certificate or replace existing one") for line in secure_lines[:-1]), \
        secure_lines
    data = plain.read_bytes()
    assert data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n"), data[-200:]


def test_quit_answers_and_ends_with_0(program):
    lines = len(program.log_lines())
    raw = exchange(program.ns, program.chosen, request_bytes("GET", "/quit", ADDRESS))
    response = parse_response(raw)
    assert_page_response(response, "text/html")
    assert_filled(program.site / "html" / "en" / "light" / "stopped", response.body)
    assert program.term.wait_exit(timeout=30) == 0
    assert len(program.log_lines()) == lines
