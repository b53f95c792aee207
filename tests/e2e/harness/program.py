"""One run of the real program: a private namespace, a fresh profile, a copy
of the site as current directory, and the program on a pseudo-terminal."""

import datetime
import os
import pathlib
import shutil
import time

from .netns import Namespace
from .terminal import COLUMNS, ROWS, PtyProgram

HERE = pathlib.Path(__file__).resolve().parent.parent
FIXTURE_SITE = HERE / "fixtures" / "site"

# Start-up on a fresh profile includes making an RSA key; be generous.
READY_TIMEOUT = 20.0

SANITIZER_MARKERS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error: ",
                     b"WARNING: ThreadSanitizer")


def utc_days_around_now():
    """Today's UTC date and the next one: a run started just before midnight
    may already write into the next day's logs."""
    today = datetime.datetime.now(datetime.timezone.utc).date()
    return [today, today + datetime.timedelta(days=1)]


def log_names(day):
    stamp = day.strftime("%Y%m%d")
    directory = pathlib.Path(".bwlogs") / day.strftime("%Y") / day.strftime("%m") / day.strftime("%d")
    return directory, f"log_{stamp}.txt", f"loghttps_{stamp}.txt"


class Run:
    """The program started in its own namespace.

    addresses: the namespace's IPv4 addresses besides loopback, in the order
    the program lists them (ascending).
    command: what runs the binary, put before it (e.g. ["wine"]); args: its
    command-line arguments; env: more variables for it; profile: the folder that holds .bwlogs when it is not
    the home (a Wine prefix keeps the profile under drive_c/users).
    """

    def __init__(self, binary, workdir, addresses, home=None, site=None, command=(), env=None, profile=None,
                 args=()):
        self.binary = str(binary)
        self.command = list(command)
        self.args = list(args)
        self.addresses = list(addresses)
        self.ns = Namespace(self.addresses)
        self.home = pathlib.Path(home) if home else workdir / "home"
        self.home.mkdir(parents=True, exist_ok=True)
        self.profile = pathlib.Path(profile) if profile else self.home
        self.site = workdir / "site"
        if not self.site.exists():
            shutil.copytree(site or FIXTURE_SITE, self.site)
        self.env = {
            "HOME": str(self.home),
            "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "TERM": "xterm-256color",
            "LANG": "C.UTF-8",
            "USER": "root",
            "LOGNAME": "root",
        }
        # A sanitized build reports through these; its reports land on the
        # terminal, where close() looks for them.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        self.env.update(env or {})
        self.term = None
        self.chosen = self.addresses[0] if len(self.addresses) == 1 else None

    def start(self, columns=COLUMNS, rows=ROWS):
        self.term = PtyProgram(self.ns.argv([*self.command, self.binary, *self.args]), env=self.env, cwd=str(self.site),
                               columns=columns, rows=rows)
        return self

    # -- start-up ----------------------------------------------------------------

    def frame_top(self):
        """The frame-top row for this address count."""
        return 19 if len(self.addresses) == 1 else 20

    def activity_home(self):
        """(column, row) of the activity area's first cell."""
        return 21, self.frame_top() + 1

    def choose(self, digit):
        self.term.wait_for_text("choice ? ", row=10, column=2, timeout=READY_TIMEOUT)
        self.term.send_keys(digit)
        self.chosen = self.addresses[int(digit) - 1]

    def wait_ready(self, timeout=READY_TIMEOUT):
        """Waits until the activity label is drawn and port 80 listens."""
        self.term.wait_for_text("Show send/receive: ", row=self.frame_top() + 1, column=2, timeout=timeout)
        assert self.ns.wait_listening(self.chosen, 80, timeout), "port 80 is not listening"
        return self

    # -- files -------------------------------------------------------------------

    @property
    def downloads(self):
        return self.home / "Downloads"

    def log_paths(self):
        """(plain, secure) log paths of the day the run started on."""
        for day in utc_days_around_now():
            directory, plain, secure = log_names(day)
            if (self.profile / directory).exists():
                return self.profile / directory / plain, self.profile / directory / secure
        directory, plain, secure = log_names(utc_days_around_now()[0])
        return self.profile / directory / plain, self.profile / directory / secure

    def log_lines(self, secure=False):
        path = self.log_paths()[1 if secure else 0]
        return path.read_text().splitlines(keepends=True) if path.exists() else []

    def wait_log_lines(self, count, secure=False, timeout=15.0):
        """Waits until the log holds count lines and returns them all."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self.log_lines(secure)
            if len(lines) >= count or time.monotonic() > deadline:
                assert len(lines) == count, f"wanted {count} log lines, have {lines}"
                return lines
            time.sleep(0.05)

    def plain_log(self):
        path = self.log_paths()[0]
        return path.read_text() if path.exists() else ""

    def secure_log(self):
        path = self.log_paths()[1]
        return path.read_text() if path.exists() else ""

    # -- end -----------------------------------------------------------------------

    def sanitizer_reports(self):
        raw = self.term.raw_bytes() if self.term else b""
        return [marker.decode() for marker in SANITIZER_MARKERS if marker in raw]

    def close(self):
        try:
            if self.term:
                self.term.close()
        finally:
            self.ns.close()
