"""The ways in for a phone beside the header: the QR code, read back from the
screen's cells by a barcode reader; the HTTPS address with the fingerprint of
the certificate the service presents; and uploads landing in the download
folder the desktop names."""

import shutil
import subprocess
import time

import pytest

from harness.clients import curl
from screens import (FINGERPRINT_HEADING, FINGERPRINT_HEADING_ROW, FINGERPRINT_ROW, HALF_BLOCKS, QR_CAPTION,
                     QR_CAPTION_ROW, QR_LEFT, QR_ROWS, QR_TOP, QR_WIDTH, SECURE_COLUMN, SECURE_ROW, decoded_texts,
                     fingerprint_shown)

ONE = ("10.77.1.2",)
TWO = ("10.77.1.2", "10.77.2.2")

pytestmark = pytest.mark.skipif(shutil.which("zbarimg") is None, reason="zbarimg (zbar-tools) is not installed")


def presented_fingerprint(run):
    """`openssl x509 -fingerprint -sha256` of the certificate the service
    presents to openssl s_client."""
    hello = run.ns.run(["openssl", "s_client", "-connect", f"{run.chosen}:443"], input=b"", timeout=20)
    x509 = subprocess.run(["openssl", "x509", "-noout", "-fingerprint", "-sha256"], input=hello.stdout,
                          capture_output=True, timeout=10)
    assert x509.returncode == 0, hello.stdout.decode(errors="replace") + x509.stderr.decode()
    name, _, value = x509.stdout.decode().strip().partition("=")
    assert name.lower() == "sha256 fingerprint", name
    return value


def wait_secure_lines(run):
    run.term.wait_for_text("https://", row=SECURE_ROW, column=SECURE_COLUMN, timeout=30)
    run.term.wait_output_quiet()


@pytest.mark.parametrize("addresses, digit", [(ONE, None), (TWO, "2")], ids=["one-address", "second-of-two"])
def test_qr_code_on_the_screen_reads_as_the_printed_url(launch, tmp_path, addresses, digit):
    run = launch(addresses)
    if digit:
        run.choose(digit)
    run.wait_ready()
    wait_secure_lines(run)
    url_row = 12 if len(addresses) == 1 else 14
    assert run.term.text(url_row)[7:SECURE_COLUMN].strip() == f"http://{run.chosen}/"
    assert decoded_texts(run.term, tmp_path) == [f"http://{run.chosen}/"]
    # What to do with it, under it and clear of the HTTPS lines.
    assert run.term.text(QR_CAPTION_ROW)[QR_LEFT:].strip() == QR_CAPTION


def test_fingerprint_is_that_of_the_presented_certificate_made_then_reused(launch):
    first = launch().wait_ready()
    wait_secure_lines(first)
    assert first.term.text(SECURE_ROW)[SECURE_COLUMN:QR_LEFT].rstrip() == f"https://{first.chosen}/"
    heading = [first.term.text(FINGERPRINT_HEADING_ROW + line)[SECURE_COLUMN:QR_LEFT].rstrip()
               for line in range(len(FINGERPRINT_HEADING))]
    assert tuple(heading) == FINGERPRINT_HEADING
    made = fingerprint_shown(first.term)
    assert made == presented_fingerprint(first)
    first.term.signal(15)
    assert first.term.wait_exit() == 1

    second = launch(home=first.home).wait_ready()
    wait_secure_lines(second)
    # The day's log is shared by both runs: only the first made a certificate.
    assert second.secure_log().count("Create certificate") == 1
    assert fingerprint_shown(second.term) == made == presented_fingerprint(second)


def test_secure_service_without_a_certificate_leaves_its_lines_empty(launch, tmp_path):
    run = launch(start=False)
    # The store's folder cannot be made where a file stands.
    (run.home / ".brindleway").write_text("not a folder")
    run.start().wait_ready()
    x, y = run.activity_home()
    run.term.wait_for_text("Cannot open certificates store.", row=y)
    run.term.wait_output_quiet()
    for row in range(SECURE_ROW, FINGERPRINT_ROW + 4):
        assert run.term.text(row)[SECURE_COLUMN:QR_LEFT].strip() == "", run.term.dump()
    assert run.term.text(QR_CAPTION_ROW)[QR_LEFT:].strip() == QR_CAPTION
    assert decoded_texts(run.term, tmp_path) == [f"http://{run.chosen}/"]
    # The QR code was drawn before and nothing was drawn over it.
    for row in range(QR_TOP, QR_TOP + QR_ROWS):
        assert all(char in HALF_BLOCKS for char in run.term.text(row)[QR_LEFT:QR_LEFT + QR_WIDTH])


@pytest.mark.parametrize("where", ["config-folder", "xdg-config-home"])
def test_upload_lands_in_the_folder_user_dirs_names(launch, tmp_path, where):
    run = launch(start=False)
    if where == "config-folder":
        config = run.home / ".config"
        folder = run.home / "T\u00e9l\u00e9chargements"
        value = "$HOME/T\u00e9l\u00e9chargements"
    else:
        # An absolute folder that does not exist yet: it is made at start-up.
        config = tmp_path / "config"
        run.env["XDG_CONFIG_HOME"] = str(config)
        folder = tmp_path / "elsewhere" / "inbox"
        folder.parent.mkdir()
        value = str(folder)
    config.mkdir()
    (config / "user-dirs.dirs").write_text(f'# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR="{value}"\n')
    tools = tmp_path / "tools"
    tools.mkdir()
    record = tmp_path / "opened"
    (tools / "xdg-open").write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> {record}\n")
    (tools / "xdg-open").chmod(0o755)
    run.env["PATH"] = f"{tools}:{run.env['PATH']}"
    run.start().wait_ready()

    sent = tmp_path / "photo.jpg"
    sent.write_bytes(b"\xff\xd8 a small photo \xff\xd9")
    result = curl(run.ns, ["-H", "Expect:", "-F", f"file=@{sent}", f"http://{run.chosen}/upload"])
    assert result.returncode == 0, result.stderr.decode()
    assert (folder / "photo.jpg").read_bytes() == sent.read_bytes()
    assert not run.downloads.exists()
    # The header still names the folder by its fixed word.
    assert run.term.text(16)[7:QR_LEFT].rstrip() == "Downloads"

    opened = curl(run.ns, [f"http://{run.chosen}/openRep"])
    assert opened.returncode == 0, opened.stderr.decode()
    deadline = time.monotonic() + 5
    while not record.exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    assert record.read_text().strip().rstrip("/") == str(folder)
