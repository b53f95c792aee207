"""Shared expectations for responses and access-log lines."""

import datetime
import email.utils
import re
import time

PAGE_HEADERS = ["Cache-Control", "Connection", "Content-Language", "Content-Length", "Content-Type",
                "Date", "Server"]
REDIRECT_HEADERS = ["Cache-Control", "Connection", "Server", "Date", "Content-Length", "Content-Language",
                    "Set-Cookie", "Location"]
HTTP_DATE = re.compile(r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                       r"\d{4} \d\d:\d\d:\d\d GMT")


def utc_offset():
    """The PC's UTC offset as the log lines show it, e.g. +0100."""
    return time.strftime("%z", time.localtime())


def log_line_pattern(client, method, target, version, status, size):
    stamp = r"\d\d/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/\d{4}:\d\d:\d\d:\d\d "
    return re.compile(re.escape(f"{client} - - [") + stamp +
                      re.escape(f"{utc_offset()}] \"{method} {target} {version}\" {status} {size}\n"))


def assert_log_line(line, client, method, target, status, size, version="HTTP/1.1"):
    pattern = log_line_pattern(client, method, target, version, status, size)
    assert pattern.fullmatch(line), f"log line {line!r} is not {pattern.pattern!r}"


def assert_recent_http_date(value, slack=10):
    assert HTTP_DATE.fullmatch(value), value
    when = email.utils.parsedate_to_datetime(value)
    now = datetime.datetime.now(datetime.timezone.utc)
    assert abs((when - now).total_seconds()) < slack, value


def fill_pattern(template):
    """A regex for a filled template: each %s a captured text, %% one '%'."""
    pieces = re.split(r"(%s|%%)", template)
    out = []
    for piece in pieces:
        if piece == "%s":
            out.append("(.*?)")
        elif piece == "%%":
            out.append("%")
        else:
            out.append(re.escape(piece))
    return re.compile("".join(out), re.S)


def assert_filled(template_path, body):
    """Checks that body is the template at template_path filled in, and
    returns the inserted texts."""
    template = template_path.read_text()
    match = fill_pattern(template).fullmatch(body.decode())
    assert match, f"body {body[:300]!r} is not the filled {template_path}"
    return match.groups()


def assert_clock_text(text):
    """A time of day HH:MM within a minute of now."""
    assert re.fullmatch(r"\d\d:\d\d", text), text
    now = datetime.datetime.now()
    candidates = {(now + datetime.timedelta(minutes=d)).strftime("%H:%M") for d in (-1, 0, 1)}
    assert text in candidates, f"{text} is not about {now:%H:%M}"


def assert_page_response(response, mime, body_length=None, connection="Close", status_line="HTTP/1.1 200 Ok"):
    assert response.status_line == status_line
    assert [name for name, _ in response.headers] == PAGE_HEADERS
    assert response.header("Cache-Control") == "no-cache, no-store, must-revalidate"
    assert response.header("Connection") == connection
    assert response.header("Content-Language") == "fr_FR"
    assert response.header("Content-Type") == mime
    assert response.header("Server") == "brindleway/5.53"
    assert_recent_http_date(response.header("Date"))
    assert response.header("Content-Length") == str(len(response.body))
    if body_length is not None:
        assert len(response.body) == body_length
