#!/usr/bin/env python3
"""Starts a server for site.test.mjs and runs it there.

    run_site.py BINARY     the program with the real site, once for HTTP and once
                           for HTTPS, each run in network namespaces of its own
                           (tests/e2e/harness); Chromium runs inside the same
                           namespace, so every byte stays there; then the same
                           with --code for access_code.test.mjs; then, offering a
                           file once asked, for offers.test.mjs
    run_site.py --preview  site/tools/preview.py on 127.0.0.1

Exits non-zero when a run fails or the program does not stop with its code.
"""
import os
import pathlib
import socket
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[2]
OUT = REPO / "tests" / "e2e" / "out" / "browser"
ADDRESS = "10.77.41.2"
# Another web site on the same network: a page served from a second address
# of the namespace, which asks the program to stop, open its folder, change
# its theme and store files.
ELSEWHERE = "10.77.41.3"
ELSEWHERE_PORT = 8000
ATTACK_PAGE = """<!doctype html>
<title>elsewhere</title>
<img id="stop" src="{base}/quit">
<iframe name="sink"></iframe>
<form id="drop" action="{base}/upload" method="post" enctype="multipart/form-data" target="sink">
<input id="file" type="file" name="file"></form>
<script>
const file = (name) => new File(['not from the visitor'], name, {{ type: 'application/octet-stream' }});
const picked = new DataTransfer();
picked.items.add(file('dropped by a form.bin'));
document.getElementById('file').files = picked.files;
const sent = [
  new Promise((done) => {{
    const img = document.getElementById('stop');
    if (img.complete) done(); else img.onload = img.onerror = done;
  }}),
  new Promise((done) => {{ document.querySelector('iframe').onload = done; }}),
];
document.getElementById('drop').submit();
const form = new FormData();
form.append('file', file('dropped by a fetch.bin'));
sent.push(fetch('{base}/upload', {{ method: 'POST', mode: 'no-cors', body: form }}).catch(() => {{}}));
sent.push(fetch('{base}/openRep', {{ mode: 'no-cors' }}).catch(() => {{}}));
sent.push(fetch('{base}/theme', {{ method: 'POST', mode: 'no-cors', body: new URLSearchParams('theme=dark') }}).catch(() => {{}}));
Promise.all(sent).then(() => {{ document.title = 'sent'; }});
</script>
"""
# GET /quit ends the program with 0 on the plain service and 1 on the secure one.
SCHEMES = (("http", 80, 0), ("https", 443, 1))
TEST_TIMEOUT = 600


def node(env, argv_prefix=(), test_file="site.test.mjs"):
    argv = [*argv_prefix, "node", "--test", test_file]
    # BW_TEST_PATTERN runs only the tests whose names match it (for work on a few).
    if os.environ.get("BW_TEST_PATTERN"):
        argv[-1:-1] = ["--test-name-pattern", os.environ["BW_TEST_PATTERN"]]
    return subprocess.run(argv, cwd=HERE, env={**os.environ, **env}, timeout=TEST_TIMEOUT).returncode


def with_preview():
    failed = 0
    for scheme, _, _ in SCHEMES:
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        downloads = tempfile.mkdtemp(prefix="bw-browser-")
        argv = [sys.executable, str(REPO / "site" / "tools" / "preview.py"),
                "--port", str(port), "--downloads", downloads, "--quiet"]
        server = subprocess.Popen(argv + (["--https"] if scheme == "https" else []))
        try:
            for _ in range(200):
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                    break
                except OSError:
                    time.sleep(0.05)
            failed += node({"BW_BASE_URL": f"{scheme}://127.0.0.1:{port}", "BW_DOWNLOAD_DIR": downloads,
                            "BW_OUT_DIR": str(OUT / "preview")}) != 0
        finally:
            server.kill()
            server.wait(10)
    return 1 if failed else 0


def opener_on_path(run, work):
    """A folder opener that only notes each folder it is asked to open."""
    tools = work / "tools"
    tools.mkdir()
    record = work / "opened"
    (tools / "xdg-open").write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> {record}\n")
    (tools / "xdg-open").chmod(0o755)
    run.env["PATH"] = f"{tools}:{run.env['PATH']}"
    return record


def serve_elsewhere(run, work, base):
    """The other site's page on ELSEWHERE, from inside the namespace."""
    from harness.netns import _ip

    _ip("-n", run.ns.name, "addr", "add", f"{ELSEWHERE}/24", "dev", "bwv0")
    site = work / "elsewhere"
    site.mkdir()
    (site / "attack.html").write_text(ATTACK_PAGE.format(base=base))
    server = subprocess.Popen(run.ns.argv([sys.executable, "-m", "http.server", "--bind", ELSEWHERE,
                                           "--directory", str(site), str(ELSEWHERE_PORT)]),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not run.ns.wait_listening(ELSEWHERE, ELSEWHERE_PORT, 10):
        server.kill()
        server.wait(10)
        raise AssertionError(f"the other site's server does not listen on {ELSEWHERE}:{ELSEWHERE_PORT}")
    return server, f"http://{ELSEWHERE}:{ELSEWHERE_PORT}/attack.html"


def with_program(binary):
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    from harness.program import Run

    failed = 0
    for scheme, port, code in SCHEMES:
        with tempfile.TemporaryDirectory(prefix=f"bw-browser-{scheme}-") as work:
            run = Run(binary, pathlib.Path(work), [ADDRESS], site=REPO / "site")
            elsewhere = None
            try:
                opened = opener_on_path(run, pathlib.Path(work))
                run.start()
                run.wait_ready()
                # The secure service makes its key and certificate first.
                if not run.ns.wait_listening(ADDRESS, port, 60):
                    print(f"browser: nothing listens on {ADDRESS}:{port}")
                    failed += 1
                    continue
                elsewhere, attack_url = serve_elsewhere(run, pathlib.Path(work), f"{scheme}://{ADDRESS}")
                status = node({"BW_BASE_URL": f"{scheme}://{ADDRESS}",
                               "BW_DOWNLOAD_DIR": str(run.downloads),
                               "BW_OPEN_RECORD": str(opened),
                               "BW_ELSEWHERE_URL": attack_url,
                               "BW_OUT_DIR": str(OUT)},
                              run.ns.argv([]))
                if status != 0:
                    failed += 1
                    continue
                try:
                    ended = run.term.wait_exit(timeout=15)
                except AssertionError:
                    ended = "nothing: it still runs"
                if ended != code:
                    print(f"browser: after quit over {scheme} the program ended with {ended}, not {code}")
                    failed += 1
            finally:
                if elsewhere is not None:
                    elsewhere.kill()
                    elsewhere.wait(10)
                run.close()
    return failed


def with_access_code(binary):
    """The program started with --code, once for HTTP and once for HTTPS:
    access_code.test.mjs with the code read from the screen."""
    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    from harness.program import Run

    failed = 0
    for scheme, port, code in SCHEMES:
        with tempfile.TemporaryDirectory(prefix=f"bw-browser-code-{scheme}-") as work:
            run = Run(binary, pathlib.Path(work), [ADDRESS], site=REPO / "site", args=["--code"])
            try:
                run.start()
                run.wait_ready()
                if not run.ns.wait_listening(ADDRESS, port, 60):
                    print(f"browser: nothing listens on {ADDRESS}:{port}")
                    failed += 1
                    continue
                # The code's line is under the address to open.
                run.term.wait_for_text("Access code: ", row=13, column=7, timeout=10)
                access_code = run.term.text(13)[20:26]
                status = node({"BW_BASE_URL": f"{scheme}://{ADDRESS}", "BW_ACCESS_CODE": access_code,
                               "BW_DOWNLOAD_DIR": str(run.downloads), "BW_OUT_DIR": str(OUT)},
                              run.ns.argv([]), "access_code.test.mjs")
                if status != 0:
                    failed += 1
                    continue
                try:
                    ended = run.term.wait_exit(timeout=15)
                except AssertionError:
                    ended = "nothing: it still runs"
                if ended != code:
                    print(f"browser: after quit over {scheme} with --code the program ended with {ended}, not {code}")
                    failed += 1
            finally:
                run.close()
    return failed


def with_offers(binary):
    """The program offering nothing at first, once for HTTP and once for
    HTTPS: offers.test.mjs asks for a file to be offered (again) or taken back,
    and its path (or number) is then typed into the program's terminal as a dropped file's is."""
    import threading

    sys.path.insert(0, str(REPO / "tests" / "e2e"))
    from harness.program import Run

    failed = 0
    for scheme, port, _ in SCHEMES:
        with tempfile.TemporaryDirectory(prefix=f"bw-browser-offers-{scheme}-") as work:
            offered = pathlib.Path(work) / "ticket \u00e9t\u00e9 (2026).pdf"
            offered.write_bytes(os.urandom(3 * 1024 * 1024 + 123))
            signal = pathlib.Path(work) / "offer-now"
            run = Run(binary, pathlib.Path(work), [ADDRESS], site=REPO / "site")
            stop = threading.Event()

            def offer_when_asked():
                # Each time the test writes the signal file anew, the file is offered once more;
                # "back N" types N instead, taking offer N back.
                deadline = time.monotonic() + TEST_TIMEOUT
                seen = None
                while not stop.is_set() and time.monotonic() < deadline:
                    asked = signal.read_text() if signal.exists() else None
                    # An empty read is the file caught while it is rewritten.
                    if asked and asked != seen:
                        seen = asked
                        if asked.startswith("back "):
                            run.term.send_keys(f"{asked[5:]}\r".encode())
                        else:
                            run.term.send_keys(f"'{offered}'\r".encode())
                    time.sleep(0.1)

            try:
                run.start()
                run.wait_ready()
                if not run.ns.wait_listening(ADDRESS, port, 60):
                    print(f"browser: nothing listens on {ADDRESS}:{port}")
                    failed += 1
                    continue
                typist = threading.Thread(target=offer_when_asked)
                typist.start()
                status = node({"BW_BASE_URL": f"{scheme}://{ADDRESS}", "BW_OFFERED_FILE": str(offered),
                               "BW_OFFER_SIGNAL": str(signal)}, run.ns.argv([]), "offers.test.mjs")
                stop.set()
                typist.join(10)
                failed += status != 0
            finally:
                stop.set()
                run.close()
    return failed


def main():
    if sys.argv[1:] == ["--preview"]:
        sys.exit(with_preview())
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = pathlib.Path(sys.argv[1]).resolve()
    failed = with_program(binary)
    failed += with_access_code(binary)
    failed += with_offers(binary)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
