"""The program under a pseudo-terminal, read through a terminal emulator.

A reader thread feeds everything the program writes into a pyte screen of
120x30 and keeps the raw bytes as well, so a test can look at single cells or
at the exact sequences sent to the terminal.
"""

import dataclasses
import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import threading
import time

import pyte

COLUMNS = 120
ROWS = 30

# pyte's colour names, in ANSI order; console colour bits are blue 1, green 2,
# red 4, intensity 8.
_ANSI_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]


def _console_colour(name, intense):
    if name == "default":
        return None
    ansi = _ANSI_NAMES.index(name)
    colour = (4 if ansi & 1 else 0) | (ansi & 2) | (1 if ansi & 4 else 0)
    return colour | (8 if intense else 0)


@dataclasses.dataclass(frozen=True)
class Cell:
    char: str
    fg: str
    bg: str
    bold: bool
    underline: bool

    @property
    def foreground(self):
        """The console colour 0-15 (intensity from the bright SGR codes), or
        None for the terminal's default."""
        return _console_colour(self.fg, self.bold)

    @property
    def background(self):
        return _console_colour(self.bg, False)


class _AnsweringScreen(pyte.Screen):
    """Answers the terminal's reports (cursor position, device status) the way
    a real terminal would, in case the program asks."""

    def __init__(self, columns, lines, answer):
        super().__init__(columns, lines)
        self._answer = answer

    def write_process_input(self, data):
        self._answer(data.encode())

    def select_graphic_rendition(self, *attrs, **kwargs):
        """pyte shows a bright colour (90-97) as bold and keeps the bold when a
        normal colour (30-37) replaces it; a terminal shows that colour plain.
        Wine sends only what changes from one cell to the next, so a dark
        yellow after a bright white arrives as the colour alone."""
        super().select_graphic_rendition(*attrs, **kwargs)
        if 1 in attrs or 38 in attrs:
            return
        colours = [attr for attr in attrs if 30 <= attr <= 37 or attr == 39 or 90 <= attr <= 97]
        if colours and colours[-1] < 90:
            self.cursor.attrs = self.cursor.attrs._replace(bold=False)


class PtyProgram:
    """One process on its own pseudo-terminal, as session leader with the
    terminal as its controlling terminal."""

    def __init__(self, argv, env, cwd, columns=COLUMNS, rows=ROWS):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.initial_modes = termios.tcgetattr(slave)
        self._lock = threading.Condition()
        self.raw = bytearray()
        self.screen = _AnsweringScreen(columns, rows, self.send_keys)
        self._stream = pyte.ByteStream(self.screen)
        self._stop = False

        def become_terminal_owner():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        try:
            self.process = subprocess.Popen(
                argv, stdin=slave, stdout=slave, stderr=slave, env=env, cwd=cwd,
                preexec_fn=become_terminal_owner, close_fds=True)
        except BaseException:
            os.close(self.master)
            raise
        finally:
            os.close(slave)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    # -- output ------------------------------------------------------------

    def _read(self):
        while not self._stop:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:  # EIO: every holder of the terminal has gone
                data = b""
            with self._lock:
                if not data:
                    self._stop = True
                else:
                    self.raw += data
                    self._stream.feed(data)
                self._lock.notify_all()

    def text(self, row=None):
        with self._lock:
            if row is None:
                return "\n".join(self.screen.display)
            return self.screen.display[row]

    def dump(self):
        with self._lock:
            return "\n".join(f"{n:2} |{line}|" for n, line in enumerate(self.screen.display))

    def wait_until(self, predicate, timeout, what):
        """Waits, bounded, until predicate() holds (checked after every piece of
        output and every 0.1 s)."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                if predicate():
                    return
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                if self._stop:
                    # Nothing will change any more: the terminal has closed.
                    raise AssertionError(f"the program ended (status {self.process.poll()}) before "
                                         f"{what}; screen:\n{self.dump()}")
                self._lock.wait(min(left, 0.1))
        raise AssertionError(f"timed out after {timeout}s waiting for {what}; screen:\n{self.dump()}")

    def wait_for_text(self, text, timeout=10.0, row=None, column=None):
        """Waits until text shows anywhere, on a row, or at (column, row)."""
        def shown():
            lines = self.screen.display if row is None else [self.screen.display[row]]
            if column is None:
                return any(text in line for line in lines)
            return any(line[column:column + len(text)] == text for line in lines)
        where = "" if row is None else f" on row {row}" + ("" if column is None else f" at column {column}")
        self.wait_until(shown, timeout, f"{text!r}{where}")

    def cell(self, column, row):
        with self._lock:
            char = self.screen.buffer[row][column]
            return Cell(char.data, char.fg, char.bg, char.bold, char.underscore)

    def cells(self, first_column, row, count):
        return [self.cell(c, row) for c in range(first_column, first_column + count)]

    def raw_bytes(self):
        with self._lock:
            return bytes(self.raw)

    def wait_output_quiet(self, quiet=0.3, timeout=5.0):
        """Waits until nothing new has been written for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last = len(self.raw_bytes())
        settled = time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now = len(self.raw_bytes())
            if now != last:
                last, settled = now, time.monotonic()
            elif time.monotonic() - settled >= quiet:
                return
        raise AssertionError("terminal output did not settle")

    def terminal_modes(self):
        """The terminal's modes as the program left them (read through the
        master side)."""
        return termios.tcgetattr(self.master)

    # -- input and process control -------------------------------------------

    def resize(self, columns, rows):
        """Changes the terminal's size as a window manager would (the program
        gets SIGWINCH) and starts the emulated screen afresh, so only what the
        program draws from now on shows."""
        with self._lock:
            self.screen.resize(rows, columns)
            self.screen.reset()
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def send_keys(self, data):
        if isinstance(data, str):
            data = data.encode()
        os.write(self.master, data)

    def signal(self, signum):
        self.process.send_signal(signum)

    def wait_exit(self, timeout=10.0):
        """The exit status: the code, or minus the signal number."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"program still running after {timeout}s; screen:\n{self.dump()}") from None

    def wait_output_closed(self, timeout=5.0):
        """Waits until the reader has taken everything the program wrote."""
        self._reader.join(timeout)
        if self._reader.is_alive():
            raise AssertionError("the terminal did not close")

    def running(self):
        return self.process.poll() is None

    def close(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        with self._lock:
            self._stop = True
        self._reader.join(5)
        try:
            os.close(self.master)
        except OSError:
            pass
