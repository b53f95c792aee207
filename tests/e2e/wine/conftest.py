"""The program built for Windows, run under Wine.

One Wine prefix serves the session. It is made outside any namespace and its
wineserver is stopped at once: the server answers the program's address table
(through a device process it starts), so each program run must start its own
server inside the run's namespace, where it sees only the test addresses.
"""

import glob
import os
import pathlib
import shutil
import subprocess

import pytest

from harness.program import Run

# The runner names the program; a Linux run of the suite collects nothing here.
if not os.environ.get("BW_WINE_EXE"):
    collect_ignore_glob = ["test_*.py"]

ADDRESS = "10.77.1.2"
USER = "root"
WINEBOOT_TIMEOUT = 180
# A fresh wineserver and its services start inside the namespace first.
READY_TIMEOUT = 60.0


class WinePrefix:
    def __init__(self, root):
        self.home = root / "home"
        self.path = root / "prefix"
        self.env = {
            "WINEPREFIX": str(self.path),
            "WINEDEBUG": "-all",
            # No prompt to install Mono or Gecko: the program needs neither.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        }
        # The runner picks a zone with a half-hour offset; Wine reads it from
        # here as the program's local time, and the tests' clock agrees.
        if "TZ" in os.environ:
            self.env["TZ"] = os.environ["TZ"]

    @property
    def profile(self):
        """C:\\users\\<user>, the folder USERPROFILE names inside Wine."""
        return self.path / "drive_c" / "users" / USER

    @property
    def downloads(self):
        return self.home / "Downloads"

    def tool(self, argv, timeout):
        env = {"HOME": str(self.home), "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "USER": USER, "LOGNAME": USER, **self.env}
        return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)

    def make(self):
        (self.home / ".config").mkdir(parents=True)
        self.downloads.mkdir()
        # wineboot links the profile's Downloads to the folder this names.
        (self.home / ".config" / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')
        booted = self.tool(["wine", "wineboot", "-i"], WINEBOOT_TIMEOUT)
        self.stop_server()
        if booted.returncode != 0:
            pytest.fail(f"wineboot -i failed ({booted.returncode}): {booted.stderr[-2000:]}")
        link = self.profile / "Downloads"
        if not link.is_dir() or link.resolve() != self.downloads.resolve():
            pytest.fail(f"the Wine profile's Downloads ({link}) is not the test folder {self.downloads}")

    def stop_server(self):
        """Stops this prefix's wineserver and every process it runs, if one
        runs, and waits until it is gone."""
        self.tool(["wineserver", "-k"], 30)
        self.tool(["wineserver", "-w"], 30)

    def remove(self):
        """Removes the prefix and the folder its servers met their clients in
        (named after the prefix's device and inode, left behind by the server)."""
        if not self.path.exists():
            return
        info = self.path.stat()
        for folder in glob.glob(f"/tmp/wine-*/server-{info.st_dev:x}-{info.st_ino:x}"):
            shutil.rmtree(folder, ignore_errors=True)
            try:
                os.rmdir(os.path.dirname(folder))
            except OSError:
                pass
        # Some 700 MB: pytest would keep it among its last runs' folders.
        shutil.rmtree(self.path, ignore_errors=True)


@pytest.fixture(scope="session")
def exe():
    if os.geteuid() != 0:
        pytest.skip("the end-to-end tests need root for network namespaces")
    path = pathlib.Path(os.environ["BW_WINE_EXE"]).resolve()
    if not path.is_file():
        pytest.fail(f"no program at {path}: cross-build it first")
    for tool in ("wine", "wineserver"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} is not installed")
    return path


@pytest.fixture(scope="session")
def wine_prefix(exe, tmp_path_factory):
    prefix = WinePrefix(tmp_path_factory.mktemp("wine"))
    try:
        prefix.make()
        yield prefix
    finally:
        prefix.stop_server()
        prefix.remove()


@pytest.fixture(scope="module")
def program(exe, wine_prefix, tmp_path_factory):
    """One run of the program in its own namespace, shared by a module's
    tests; killed with everything Wine started in the namespace at the end."""
    # A server left from an earlier run would answer from another namespace.
    wine_prefix.stop_server()
    run = Run(exe, tmp_path_factory.mktemp("run"), (ADDRESS,), home=wine_prefix.home, command=["wine"],
              env=wine_prefix.env, profile=wine_prefix.profile)
    try:
        run.start().wait_ready(timeout=READY_TIMEOUT)
        yield run
    finally:
        try:
            wine_prefix.stop_server()
        finally:
            run.close()
