"""Clients that talk to the program from inside its namespace."""

import dataclasses
import socket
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


def read_until_closed(sock, timeout=10.0, limit=64 << 20):
    """Everything the peer sends until it closes, bounded in time and size."""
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
            break
        if not chunk:
            break
        data += chunk
    return bytes(data)


def exchange(ns, address, data, port=80, timeout=10.0):
    """Sends data on a fresh connection and returns all bytes received until
    the server closes it."""
    with ns.connect(address, port, timeout=timeout) as sock:
        sock.sendall(data)
        return read_until_closed(sock, timeout)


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


def upload_request(host, name, content, **kwargs):
    content_type, body = multipart_body(name, content, **kwargs)
    return request_bytes("POST", "/upload", host,
                         [("Content-Type", content_type), ("Content-Length", str(len(body)))], body)


def curl(ns, args, timeout=60):
    """Runs curl inside the namespace; never follows the proxy settings of the
    host."""
    return ns.run(["curl", "--noproxy", "*", "--silent", "--show-error", "--max-time", str(timeout), *args],
                  timeout=timeout + 10)
