"""Clients that talk to the program from inside its namespace."""

import dataclasses
import ssl
import time


@dataclasses.dataclass
class Response:
    status_line: str
    headers: list          # [(name, value)] in the order received
    body: bytes
    raw: bytes

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    @property
    def status(self):
        return int(self.status_line.split(" ")[1])


def parse_response(raw):
    """Splits one response; the body is everything after the blank line."""
    head, sep, body = raw.partition(b"\r\n\r\n")
    if not sep:
        raise AssertionError(f"no complete header block in {raw[:300]!r}")
    lines = head.decode("latin-1").split("\r\n")
    headers = []
    for line in lines[1:]:
        name, colon, value = line.partition(": ")
        assert colon, f"malformed header line {line!r}"
        headers.append((name, value))
    return Response(lines[0], headers, body, raw)


def read_until_closed(sock, timeout=10.0, limit=64 << 20, reset_expected=False):
    """Everything the peer sends until it closes, bounded in time and size.
    A connection reset fails the test unless the test expects one: a server
    that closes with request bytes unread resets, and the client may then
    lose the end of its answer."""
    deadline = time.monotonic() + timeout
    data = bytearray()
    while len(data) < limit:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"peer still open after {timeout}s; got {bytes(data[:200])!r}")
        sock.settimeout(left)
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            if reset_expected:
                break
            raise AssertionError(f"connection reset after {len(data)} bytes: {bytes(data[:200])!r}") from None
        if not chunk:
            break
        data += chunk
    return bytes(data)


def exchange(ns, address, data, port=80, timeout=10.0, reset_expected=False):
    """Sends data on a fresh connection and returns all bytes received until
    the server closes it."""
    with ns.connect(address, port, timeout=timeout) as sock:
        sock.sendall(data)
        return read_until_closed(sock, timeout, reset_expected=reset_expected)


def request_bytes(method, target, host, headers=(), body=b"", version="HTTP/1.1"):
    lines = [f"{method} {target} {version}"]
    if host is not None:
        lines.append(f"Host: {host}")
    lines += [f"{name}: {value}" for name, value in headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


def multipart_body(name, content, boundary="----e2eBoundary7MA4YWxk", field="file",
                   extra_parts=(), closing=None):
    """A form body with the file part first; returns (content type, body)."""
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{field}\"; "
            f"filename=\"{name}\"\r\nContent-Type: application/octet-stream\r\n\r\n").encode("utf-8")
    body += content
    for part_name, part_value in extra_parts:
        body += (f"\r\n--{boundary}\r\nContent-Disposition: form-data; name=\"{part_name}\"\r\n\r\n"
                 ).encode() + part_value
    body += closing if closing is not None else f"\r\n--{boundary}--\r\n".encode()
    return f"multipart/form-data; boundary={boundary}", body


def upload_request(host, name, content, headers=(), **kwargs):
    content_type, body = multipart_body(name, content, **kwargs)
    return request_bytes("POST", "/upload", host,
                         [*headers, ("Content-Type", content_type), ("Content-Length", str(len(body)))], body)


def curl(ns, args, timeout=60):
    """Runs curl inside the namespace; never follows the proxy settings of the
    host."""
    return ns.run(["curl", "--noproxy", "*", "--silent", "--show-error", "--max-time", str(timeout), *args],
                  timeout=timeout + 10)


def read_one_response(sock, timeout=10.0, head_only=False):
    """Reads exactly one response whose body length is its Content-Length.
    Returns (Response, leftover bytes) or (None, bytes) when the peer closes
    first."""
    deadline = time.monotonic() + timeout
    data = bytearray()
    while b"\r\n\r\n" not in data:
        chunk = _recv_bounded(sock, deadline)
        if not chunk:
            return None, bytes(data)
        data += chunk
    head_end = data.index(b"\r\n\r\n") + 4
    response = parse_response(bytes(data[:head_end]))
    length = 0 if head_only else int(response.header("Content-Length") or 0)
    while len(data) < head_end + length:
        chunk = _recv_bounded(sock, deadline)
        if not chunk:
            raise AssertionError(f"closed after {len(data) - head_end} of {length} body bytes")
        data += chunk
    raw = bytes(data[:head_end + length])
    return parse_response(raw), bytes(data[head_end + length:])


def _recv_bounded(sock, deadline):
    left = deadline - time.monotonic()
    if left <= 0:
        raise AssertionError("timed out waiting for the response")
    sock.settimeout(left)
    return sock.recv(65536)


def tls_context():
    """A client context that accepts the program's self-signed certificate."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


def tls_connect(ns, address, port=443, timeout=10.0, context=None):
    """A TLS connection inside the namespace, handshake done. A close-notify
    reads as b"", a connection cut without one raises SSLEOFError."""
    sock = ns.connect(address, port, timeout=timeout)
    try:
        return (context or tls_context()).wrap_socket(sock, suppress_ragged_eofs=False)
    except BaseException:
        sock.close()
        raise


def service_connect(run, port, source=None, timeout=30.0):
    """A connection to the plain (80) or secure (443) service of a run, from
    the namespace's first address or from source; TLS done on 443."""
    sock = run.ns.socket()
    sock.settimeout(timeout)
    try:
        if source:
            sock.bind((source, 0))
        sock.connect((run.chosen, port))
        return tls_context().wrap_socket(sock, suppress_ragged_eofs=False) if port == 443 else sock
    except BaseException:
        sock.close()
        raise


def wait_close_notify(tls, timeout=10.0):
    """Waits for the peer's close-notify; returns the seconds it took. Any
    application data first is a failure."""
    started = time.monotonic()
    tls.settimeout(timeout)
    data = tls.recv(65536)
    assert data == b"", f"expected a close-notify, got data {data[:80]!r}"
    return time.monotonic() - started


class BioTls:
    """A TLS client over an ordinary socket driven through memory buffers, so
    a test decides how the handshake bytes are cut into writes."""

    def __init__(self, sock, context=None):
        self.sock = sock
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.tls = (context or tls_context()).wrap_bio(self.incoming, self.outgoing)

    def _flush(self, pieces=None):
        data = self.outgoing.read()
        if not data:
            return
        if pieces:
            for offset, end in zip([0, *pieces], [*pieces, len(data)]):
                self.sock.sendall(data[offset:end])
                time.sleep(0.2)
        else:
            self.sock.sendall(data)

    def handshake(self, first_flight_cuts=None, timeout=10.0):
        deadline = time.monotonic() + timeout
        first = True
        while True:
            try:
                self.tls.do_handshake()
                self._flush()
                return
            except ssl.SSLWantReadError:
                self._flush(first_flight_cuts if first else None)
                first = False
                chunk = _recv_bounded(self.sock, deadline)
                if not chunk:
                    raise AssertionError("closed during the handshake")
                self.incoming.write(chunk)

    def send(self, data):
        self.tls.write(data)
        self._flush()

    def recv_response(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        data = bytearray()
        while True:
            while time.monotonic() < deadline:
                try:
                    chunk = self.tls.read(65536)
                except ssl.SSLWantReadError:
                    break
                if not chunk:
                    raise AssertionError(f"close-notify before a whole response: {bytes(data[:100])!r}")
                data += chunk
            if b"\r\n\r\n" in data:
                head_end = data.index(b"\r\n\r\n") + 4
                response = parse_response(bytes(data[:head_end]))
                if len(data) >= head_end + int(response.header("Content-Length") or 0):
                    return parse_response(bytes(data))
            chunk = _recv_bounded(self.sock, deadline)
            if not chunk:
                raise AssertionError(f"closed before a whole response: {bytes(data[:100])!r}")
            self.incoming.write(chunk)
