"""Requests of resumable uploads written byte for byte, and a connection that
reads their answers one by one, interim answers included."""

import re
import ssl
import time
import urllib.parse

from .clients import parse_response, request_bytes, service_connect

PARTIAL_UPLOAD = "application/partial-upload"
UPLOAD_TARGET = re.compile(r"/upload/[0-9a-f]{32}")


def disposition(name):
    """Content-Disposition with the name percent-encoded as UTF-8."""
    return f"attachment; filename*=UTF-8''{urllib.parse.quote(name.encode(), safe='')}"


def creation(host, name, body=b"", complete=False, length=None, headers=()):
    """POST /upload that creates an upload; name None sends no
    Content-Disposition, a str is sent percent-encoded, bytes as they are."""
    fields = [("Upload-Complete", "?1" if complete else "?0")]
    if length is not None:
        fields.append(("Upload-Length", str(length)))
    if isinstance(name, str):
        fields.append(("Content-Disposition", disposition(name)))
    elif name is not None:
        fields.append(("Content-Disposition", name.decode("latin-1")))
    fields += list(headers)
    fields.append(("Content-Length", str(len(body))))
    return request_bytes("POST", "/upload", host, fields, body)


def append(host, target, offset, body=b"", complete=False, length=None, content_type=PARTIAL_UPLOAD,
           content_length=None):
    """PATCH of an upload's next bytes; content_length other than the body's
    announces more than is sent."""
    fields = [("Content-Type", content_type), ("Upload-Offset", str(offset)),
              ("Upload-Complete", "?1" if complete else "?0")]
    if length is not None:
        fields.append(("Upload-Length", str(length)))
    fields.append(("Content-Length", str(len(body) if content_length is None else content_length)))
    return request_bytes("PATCH", target, host, fields, body)


def head(host, target):
    return request_bytes("HEAD", target, host)


def delete(host, target):
    return request_bytes("DELETE", target, host, [("Content-Length", "0")])


def assert_request_lines(lines, client, expected):
    """The access log lines are the expected requests (method, target,
    status; None: any status), in any order: a cut append's line is written
    when its thread notices the cut, which may come after the next request's."""
    pattern = re.compile(re.escape(client) + r' - - \[[^\]]+\] "(\S+) (\S+) HTTP/1\.1" (\d{3}) \d+\n')
    left = []
    for line in lines:
        match = pattern.fullmatch(line)
        assert match, f"{line!r} is no request line of {client}"
        left.append((match.group(1), match.group(2), int(match.group(3))))
    found = list(left)
    # Lines with a given status are matched before those of any status.
    for method, target, status in sorted(expected, key=lambda request: request[2] is None):
        match = next((line for line in left if line[:2] == (method, target) and status in (None, line[2])), None)
        assert match, f"no line for {method} {target} {status or ''}; lines {found}"
        left.remove(match)
    assert not left, f"lines beyond the requests: {left}"


class Connection:
    """A connection to the plain (80) or secure (443) service, from the
    namespace's first address or from source."""

    def __init__(self, run, port, source=None, timeout=30.0):
        self.timeout = timeout
        self.buffer = b""
        self.sock = service_connect(run, port, source, timeout)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def send(self, data):
        self.sock.sendall(data)

    def response(self, head_only=False):
        """The next answer, interim or final; None when the peer closes (or
        resets) before a whole head. A HEAD's answer has no body."""
        deadline = time.monotonic() + self.timeout
        while b"\r\n\r\n" not in self.buffer:
            chunk = self._recv(deadline)
            if not chunk:
                return None
            self.buffer += chunk
        head_end = self.buffer.index(b"\r\n\r\n") + 4
        answer = parse_response(self.buffer[:head_end])
        length = 0 if head_only or answer.status < 200 else int(answer.header("Content-Length") or 0)
        while len(self.buffer) < head_end + length:
            chunk = self._recv(deadline)
            if not chunk:
                raise AssertionError(f"closed after {len(self.buffer) - head_end} of {length} body bytes")
            self.buffer += chunk
        raw, self.buffer = self.buffer[:head_end + length], self.buffer[head_end + length:]
        return parse_response(raw)

    def final(self, head_only=False):
        """(interim answers, final answer); the final one None when the
        peer closes without one."""
        interim = []
        for _ in range(8):
            answer = self.response(head_only)
            if answer is None or answer.status >= 200:
                return interim, answer
            interim.append(answer)
        raise AssertionError(f"more than 8 interim answers: {interim}")

    def _recv(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"no whole answer within {self.timeout}s; have {self.buffer[:200]!r}")
        self.sock.settimeout(left)
        try:
            return self.sock.recv(65536)
        except (ConnectionResetError, ssl.SSLEOFError):
            return b""

    def close(self):
        self.sock.close()


def ask(run, port, data, source=None, head_only=False, timeout=30.0):
    """Sends one request on a new connection: (interim answers, final answer)."""
    with Connection(run, port, source=source, timeout=timeout) as connection:
        connection.send(data)
        return connection.final(head_only)
