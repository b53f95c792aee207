"""The Windows program started from a folder without pages, as a shortcut
with another working folder starts it: it serves the pages unpacked beside
the executable."""

import shutil

from harness.clients import exchange, parse_response, request_bytes
from harness.program import FIXTURE_SITE, Run
from http_checks import assert_filled

ADDRESS = "10.77.1.2"
# A fresh wineserver and its services start inside the namespace first.
READY_TIMEOUT = 60.0


def test_pages_come_from_the_program_folder_when_the_current_one_has_none(exe, wine_prefix, tmp_path):
    unpacked = tmp_path / "unpacked"
    shutil.copytree(FIXTURE_SITE, unpacked)
    shutil.copy2(exe, unpacked / exe.name)
    workdir = tmp_path / "run"
    # The working folder: empty.
    (workdir / "site").mkdir(parents=True)
    wine_prefix.stop_server()
    run = Run(unpacked / exe.name, workdir, (ADDRESS,), home=wine_prefix.home, command=["wine"],
              env=wine_prefix.env, profile=wine_prefix.profile)
    try:
        run.start().wait_ready(timeout=READY_TIMEOUT)
        page = parse_response(exchange(run.ns, run.chosen, request_bytes("GET", "/credits", ADDRESS), timeout=30))
        assert page.status == 200
        assert_filled(unpacked / "html" / "en" / "light" / "credits", page.body)
        icon = parse_response(exchange(run.ns, run.chosen, request_bytes("GET", "/favicon.ico", ADDRESS), timeout=30))
        assert icon.body == (unpacked / "images" / "favicon.ico").read_bytes()
    finally:
        try:
            wine_prefix.stop_server()
        finally:
            run.close()
