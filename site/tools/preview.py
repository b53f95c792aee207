#!/usr/bin/env python3
"""A stand-in server for working on the pages without the program.

    python3 site/tools/preview.py [--port 8080] [--downloads DIR] [--quiet] [--https]

Serves site/ on 127.0.0.1 the way the program lays it out: the routes by
name, the theme from the cookie, the templates filled with sample texts, the
theme change with its redirect, and uploads stored in DIR (a new temporary
folder by default). GET /quit answers and stops it. Standard library only;
--https serves TLS with a throw-away self-signed certificate that the openssl
command (Debian package openssl) makes.
"""
import argparse
import html
import http.server
import pathlib
import re
import ssl
import subprocess
import tempfile
import threading
import time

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

    def do_POST(self):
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
