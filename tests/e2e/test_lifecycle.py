"""How the program starts, keeps its logs and ends."""

import os
import re
import signal
import subprocess
import time

import pytest

from harness.program import log_names, utc_days_around_now

LEAVE_ALTERNATE_SCREEN = b"\x1b[?1049l"
SHOW_CURSOR = b"\x1b[?25h"


def assert_terminal_restored(term, output_before):
    """The terminal is handed back as it was found: cursor shown, main screen,
    and the original modes (echo, line editing, signals)."""
    tail = term.raw_bytes()[output_before:]
    assert LEAVE_ALTERNATE_SCREEN in tail, f"alternate screen not left; last output {tail[-200:]!r}"
    assert SHOW_CURSOR in tail, f"cursor not shown again; last output {tail[-200:]!r}"
    assert tail.rfind(LEAVE_ALTERNATE_SCREEN) > tail.rfind(b"\x1b[?1049h")
    assert term.terminal_modes()[:4] == term.initial_modes[:4]


@pytest.mark.parametrize("signum, code", [
    (signal.SIGHUP, 1),
    (signal.SIGTERM, 1),
    (signal.SIGINT, -signal.SIGINT),
    ("\x03", -signal.SIGINT),
], ids=["hangup", "terminate", "interrupt", "ctrl-c-key"])
def test_signal_ends_and_restores_terminal(launch, signum, code):
    run = launch().wait_ready()
    run.term.wait_output_quiet()
    before = len(run.term.raw_bytes())
    if isinstance(signum, str):
        run.term.send_keys(signum)   # the terminal turns it into SIGINT
    else:
        run.term.signal(signum)
    assert run.term.wait_exit() == code
    run.term.wait_output_closed()
    assert_terminal_restored(run.term, before)


def test_log_files_in_dated_directory(launch):
    run = launch().wait_ready()
    plain, secure = run.log_paths()
    deadline = time.monotonic() + 5
    while not (plain.exists() and secure.exists()) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert plain.is_file() and secure.is_file(), sorted(str(p) for p in run.home.rglob("*"))
    day_dirs = [log_names(day)[0] for day in utc_days_around_now()]
    assert plain.parent.relative_to(run.home) in day_dirs
    assert plain.read_text() == ""


@pytest.mark.parametrize("which", ["plain", "secure"])
def test_log_file_that_cannot_be_opened_ends_with_code_3(launch, which):
    run = launch(start=False)
    for day in utc_days_around_now():
        directory, plain, secure = log_names(day)
        (run.home / directory / (plain if which == "plain" else secure)).mkdir(parents=True)
    run.start()
    run.term.wait_for_text("Show send/receive: ", row=20, column=2)
    started = time.monotonic()
    if which == "plain":
        plain_path = run.log_paths()[0]
        shown = f"Cannot create log file ({plain_path})"[:120 - 21]
        run.term.wait_for_text(shown, row=20, column=21, timeout=3)
        time.sleep(3)
        assert run.term.running(), "the message stays on screen for five seconds"
        assert run.term.wait_exit(timeout=6) == 3
        assert time.monotonic() - started >= 4.5
    else:
        assert run.term.wait_exit(timeout=3) == 3
        assert time.monotonic() - started < 3
    run.term.wait_output_closed()
    assert_terminal_restored(run.term, 0)


def _stdio(kind, master_slave):
    if kind == "null":
        return subprocess.DEVNULL
    if kind == "pipe":
        return subprocess.PIPE
    return master_slave[1]


@pytest.mark.parametrize("stdin_kind, stdout_kind", [
    ("null", "pipe"),
    ("pty", "pipe"),
    ("null", "pty"),
])
def test_without_a_terminal_prints_one_line_and_ends_with_0(launch, stdin_kind, stdout_kind):
    run = launch(start=False)
    master, slave = os.openpty()
    try:
        process = subprocess.Popen(
            run.ns.argv([run.binary]), env=run.env, cwd=str(run.site),
            stdin=_stdio(stdin_kind, (master, slave)), stdout=_stdio(stdout_kind, (master, slave)),
            stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            if stdin_kind == "pty":
                # It waits for one key press on the terminal.
                time.sleep(0.5)
                assert process.poll() is None
                os.write(master, b"x")
            code = process.wait(timeout=10)
            if stdout_kind == "pipe":
                output = process.stdout.read().decode()
            else:
                os.set_blocking(master, False)
                try:
                    output = os.read(master, 4096).decode().replace("\r\n", "\n")
                except BlockingIOError:
                    output = ""
        finally:
            if process.poll() is None:
                process.kill()
                process.wait(5)
            if process.stdout:
                process.stdout.close()
        assert code == 0
        assert re.fullmatch(r"Cannot initialize win32 console, err: \d+\n", output), repr(output)
        assert not run.ns.listeners(80)
    finally:
        os.close(master)
        os.close(slave)
