#!/usr/bin/env python3
"""A stand-in server for working on the pages without the program.

    python3 site/tools/preview.py [--port 8080] [--downloads DIR] [--quiet] [--https]

Serves site/ on 127.0.0.1 the way the program lays it out: the routes by
name, the theme from the cookie, the templates filled with sample texts, the
theme change with its redirect, and uploads stored in DIR (a new temporary
folder by default), whole through the form or in pieces through the
resumable upload requests (creation, HEAD, PATCH, DELETE, no limits kept).
GET /quit answers and stops it. Standard library only;
--https serves TLS with a throw-away self-signed certificate that the openssl
command (Debian package openssl) makes.
"""
import argparse
import html
import http.server
import os
import pathlib
import re
import secrets
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.parse

SITE = pathlib.Path(__file__).resolve().parent.parent
PAGES = {"credits", "settings", "success", "erreur_404", "erreur_fichier_nul"}
USER = "anna"


def theme_of(headers):
    cookie = headers.get("Cookie", "")
    return "dark" if cookie.startswith("theme=dark") else "light"


def fill(page, theme, upload=("", "", "", "")):
    text = (SITE / "html" / "en" / theme / page).read_text()
    now = time.strftime("%H:%M")
    if page in ("index", "erreur_fichier_nul"):
        args = (html.escape(USER), now)
    elif page == "success":
        args = (html.escape(upload[0]),) + tuple(upload[1:]) + (now,)
    elif page == "credits":
        args = (now, "preview")
    else:
        args = (now,)
    return (text % args).encode()


def free_name(folder, name):
    stem, dot, ext = name.rpartition(".")
    if not dot or not stem:
        stem, ext, dot = name, "", ""
    candidate, n = name, 0
    while (folder / candidate).exists():
        n += 1
        candidate = f"{stem} ({n}){dot}{ext}"
    return candidate


def disposition_name(value):
    """The file name of a Content-Disposition value, or "" when it has none."""
    m = re.search(r"filename\*=UTF-8''([^;\s]+)", value, re.I)
    if m:
        return urllib.parse.unquote(m.group(1), errors="strict")
    m = re.search(r'filename="([^"]*)"', value)
    return m.group(1) if m else ""


def refused_name(name):
    return (name in ("", ".", "..") or "\\" in name
            or any(ord(c) < 32 or ord(c) == 127 or 0x202A <= ord(c) <= 0x202E or 0x2066 <= ord(c) <= 0x2069
                   for c in name))


class Upload:
    """One upload under way, kept in memory by its id; its bytes go to a file
    of the downloads folder until it is complete."""
    table = {}
    lock = threading.Lock()

    def __init__(self, folder, name, length):
        self.id = secrets.token_hex(16)
        self.name = name
        self.length = length
        self.offset = 0
        self.done = False
        self.part = folder / f".{self.id}.part"
        self.part.write_bytes(b"")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    downloads = pathlib.Path(".")
    quiet = False

    def log_message(self, *args):
        if not self.quiet:
            super().log_message(*args)

    def send(self, status, body, mime="text/html", extra=()):
        self.send_response(status)
        self.send_header("Cache-Control", "no-cache, no-store, must-revalidate")
        self.send_header("Connection", "Close")
        self.send_header("Content-Length", str(len(body)))
        if mime:
            self.send_header("Content-Type", mime)
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        theme = theme_of(self.headers)
        target = self.path
        if target in ("/", "/openRep"):
            return self.send(200, fill("index", theme))
        if target == "/quit":
            self.send(200, fill("erreur_404", theme))
            threading.Thread(target=self.server.shutdown).start()
            return
        if target == "/favicon.ico":
            return self.send(200, (SITE / "images" / "favicon.ico").read_bytes(), "image/x-icon")
        m = re.fullmatch(r"/images/([\w.-]+\.png)", target)
        if m:
            path = SITE / "images" / f"bw_images_{theme}_theme" / m.group(1)
            if path.exists():
                return self.send(200, path.read_bytes(), "image/png")
        if target[1:] in PAGES:
            return self.send(200, fill(target[1:], theme))
        return self.send(404, fill("erreur_404", theme))

    # -- resumable uploads --------------------------------------------------------

    def upload_of_target(self):
        m = re.fullmatch(r"/upload/([0-9a-f]{32})", self.path)
        return Upload.table.get(m.group(1)) if m else None

    def append(self, upload, complete):
        """Appends the body; False when it was cut off (what arrived stays)."""
        left = int(self.headers.get("Content-Length", "0"))
        if upload.length >= 0 and upload.offset + left > upload.length:
            self.discard(upload)
            self.send(400, b"", None)
            return False
        with open(upload.part, "ab") as out:
            while left > 0:
                chunk = self.rfile.read1(min(left, 1 << 16))
                if not chunk:
                    self.close_connection = True
                    return False
                out.write(chunk)
                out.flush()
                upload.offset += len(chunk)
                left -= len(chunk)
        if not complete:
            self.send(204, b"", None, [("Upload-Complete", "?0"), ("Upload-Offset", str(upload.offset))])
            return True
        started = time.monotonic()
        stored = free_name(self.downloads, upload.name)
        os.replace(upload.part, self.downloads / stored)
        upload.done = True
        took = max(time.monotonic() - started, 0.001)
        result = (stored, f"{upload.offset} Bytes", f"{int(took * 1000)} msecs", f"{upload.offset / took / 1000:.2f} KB/s")
        self.send(200, fill("success", theme_of(self.headers), result), "text/html",
                  [("Upload-Complete", "?1"), ("Location", f"/upload/{upload.id}")])
        return True

    def discard(self, upload):
        Upload.table.pop(upload.id, None)
        if not upload.done:
            upload.part.unlink(missing_ok=True)

    def create(self):
        try:
            name = disposition_name(self.headers.get("Content-Disposition", "")).rsplit("/", 1)[-1]
            length = int(self.headers.get("Upload-Length", "-1"))
        except ValueError:
            return self.send(400, b"", None)
        if refused_name(name):
            return self.send(400, b"", None)
        with Upload.lock:
            upload = Upload(self.downloads, name, length)
            Upload.table[upload.id] = upload
        if self.headers.get("Upload-Complete") == "?1" or int(self.headers.get("Content-Length", "0")) > 0:
            return self.append(upload, self.headers.get("Upload-Complete") == "?1")
        self.send(201, b"", None, [("Location", f"/upload/{upload.id}"), ("Upload-Complete", "?0"),
                                   ("Upload-Offset", "0"), ("Upload-Limit", "max-age=86400")])

    def do_HEAD(self):
        upload = self.upload_of_target()
        if not upload:
            return self.send(404, b"", None)
        self.send(204, b"", None, [("Upload-Offset", str(upload.offset)),
                                   ("Upload-Complete", "?1" if upload.done else "?0"),
                                   ("Upload-Length", str(upload.length))])

    def do_PATCH(self):
        upload = self.upload_of_target()
        if not upload:
            return self.send(404, b"", None)
        if self.headers.get("Content-Type") != "application/partial-upload":
            return self.send(415, b"", None)
        if self.headers.get("Upload-Offset") != str(upload.offset):
            return self.send(409, b"", None, [("Upload-Offset", str(upload.offset))])
        if upload.done:
            return self.send(400, b"", None)
        self.append(upload, self.headers.get("Upload-Complete") == "?1")

    def do_DELETE(self):
        upload = self.upload_of_target()
        if not upload:
            return self.send(404, b"", None)
        self.discard(upload)
        self.send(204, b"", None)

    def do_POST(self):
        if self.path == "/upload" and "Upload-Complete" in self.headers:
            return self.create()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path == "/theme" and body in (b"theme=light", b"theme=dark"):
            cookie = body.decode() + "; Expires=" + time.strftime(
                "%a, %d %b %Y %H:%M:%S GMT", time.gmtime(time.time() + 365 * 86400))
            return self.send(301, b"", None, [("Set-Cookie", cookie), ("Location", "/")])
        if self.path == "/upload":
            m = re.search(r"boundary=(.+)$", self.headers.get("Content-Type", ""))
            head_end = body.find(b"\r\n\r\n")
            name = re.search(rb'filename="([^"]*)"', body[:head_end]) if head_end > 0 else None
            if m and name and name.group(1):
                started = time.monotonic()
                end = body.find(b"\r\n--" + m.group(1).encode(), head_end + 4)
                data = body[head_end + 4:end]
                stored = free_name(self.downloads, name.group(1).decode(errors="replace").rsplit("/", 1)[-1])
                (self.downloads / stored).write_bytes(data)
                took = max(time.monotonic() - started, 0.001)
                result = (stored, f"{len(data)} Bytes", f"{int(took * 1000)} msecs",
                          f"{len(data) / took / 1000:.2f} KB/s")
                return self.send(200, fill("success", theme_of(self.headers), result))
        self.close_connection = True  # refused: no answer, like the program


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--downloads")
    parser.add_argument("--quiet", action="store_true", help="no line per request")
    parser.add_argument("--https", action="store_true", help="TLS with a self-signed certificate")
    args = parser.parse_args()
    Handler.quiet = args.quiet
    Handler.downloads = pathlib.Path(args.downloads or tempfile.mkdtemp(prefix="preview-downloads-"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    scheme = "http"
    if args.https:
        scheme = "https"
        keys = pathlib.Path(tempfile.mkdtemp(prefix="preview-tls-"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", str(keys / "key.pem"), "-out", str(keys / "cert.pem")],
                       check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(keys / "cert.pem", keys / "key.pem")
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"{scheme}://127.0.0.1:{args.port}/  downloads: {Handler.downloads}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
