#!/usr/bin/python3
"""The installed package at work: a user made for the run starts `brindleway`
by its name from a folder without pages, in a private network namespace,
without sudo; the program serves the installed pages and stores an upload in
the user's Downloads folder, owned by the user. Needs root; called by
tests/package/check-linux-deb while the package is installed."""

import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "e2e"))

from harness.accounts import ScratchUser  # noqa: E402
from harness.clients import exchange, parse_response, request_bytes, upload_request  # noqa: E402
from harness.program import Run  # noqa: E402

ADDRESS = "10.77.1.2"
SITE = pathlib.Path("/usr/share/brindleway/site")


def main():
    user = ScratchUser()
    run = None
    try:
        workdir = user.make_dir("elsewhere")
        # A folder of the user's with no pages in it: the program's current one.
        user.make_dir("elsewhere", "site")
        run = Run("brindleway", workdir, [ADDRESS], home=user.home, command=user.as_user(),
                  env={"USER": user.name, "LOGNAME": user.name})
        run.start().wait_ready()

        page = parse_response(exchange(run.ns, run.chosen, request_bytes("GET", "/credits", ADDRESS)))
        assert page.status == 200, page.status_line
        assert b"Credits" in page.body, page.body[:200]
        image = parse_response(exchange(run.ns, run.chosen, request_bytes("GET", "/favicon.ico", ADDRESS)))
        assert image.body == (SITE / "images" / "favicon.ico").read_bytes(), "the icon is not the installed one"

        content = os.urandom(100_000)
        answer = parse_response(exchange(run.ns, run.chosen, upload_request(ADDRESS, "from-phone.bin", content)))
        assert answer.status == 200, answer.status_line
        stored = user.home / "Downloads" / "from-phone.bin"
        assert stored.read_bytes() == content, "the upload differs"
        status = stored.stat()
        assert (status.st_uid, status.st_gid) == (user.uid, user.gid), (status.st_uid, status.st_gid)
        print(f"run-installed-deb: {user.name} served the installed pages and received an upload")
    finally:
        if run is not None:
            run.close()
        user.remove()


if __name__ == "__main__":
    main()
