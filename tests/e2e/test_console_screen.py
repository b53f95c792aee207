"""The start-up screen on a terminal of 120x30: header, address choice, frame."""

import re
import time

import pytest

from screens import SECURE_COLUMN, SECURE_ROW, header, mismatches

ONE = ("10.77.1.2",)
TWO = ("10.77.1.2", "10.77.2.2")
TITLE = "Brindleway by Tollerbankwood"


def assert_screen(run, layout):
    # The secure service adds its lines once its certificate is ready.
    run.term.wait_for_text("https://", row=SECURE_ROW, column=SECURE_COLUMN, timeout=20)
    run.term.wait_output_quiet()
    problems = mismatches(run.term, layout)
    assert not problems, "\n".join(problems)


def refused(run, address):
    try:
        run.ns.connect(address, 80, timeout=3).close()
    except ConnectionRefusedError:
        return True
    return False


def test_one_address_screen_and_listener(launch):
    run = launch(ONE).wait_ready()
    assert_screen(run, header(ONE))
    assert run.term.screen.title == TITLE
    assert run.term.screen.cursor.hidden
    # No empty cell after the URL: it is printed by its formatted length.
    assert not run.term.cell(7 + len("http://10.77.1.2/"), 12).underline

    run.ns.connect(ONE[0], 80).close()
    assert refused(run, "127.0.0.1")


@pytest.mark.parametrize("digit", ["1", "2"])
def test_two_addresses_choice_screen_and_listener(launch, digit):
    run = launch(TWO)
    run.term.wait_for_text("choice ? ", row=10, column=2)
    # Keys other than 1 and 2 are ignored and nothing is echoed or bound yet.
    for key in ["3", "0", "a", " ", "\r", "9", "\x1b[A"]:
        run.term.send_keys(key)
        time.sleep(0.05)
    time.sleep(0.5)
    assert run.term.text(10)[:13] == "  choice ?   "
    assert run.term.text(12).strip() == ""
    assert not run.ns.listeners(80)

    run.choose(digit)
    run.wait_ready()
    assert_screen(run, header(TWO, digit))

    other = TWO[1] if digit == "1" else TWO[0]
    run.ns.connect(run.chosen, 80).close()
    assert refused(run, other)
    assert refused(run, "127.0.0.1")


@pytest.mark.parametrize("addresses, row, message", [
    ((), 6, "Error: no network connectivity"),
    (("10.77.1.2", "10.77.2.2", "10.77.3.2"), 5, "Error: too many newtork address availables (maximum 2)"),
    (("10.77.1.2", "10.77.2.2", "10.77.3.2", "10.77.4.2"), 6, "Error: no network connectivity"),
], ids=["loopback-only", "three", "four"])
def test_address_count_out_of_range_shows_error_and_waits(launch, addresses, row, message):
    run = launch(addresses)
    run.term.wait_for_text(message, row=row, column=2)
    run.term.send_keys("12")
    time.sleep(0.5)
    assert run.term.running(), "the error must stay on screen until the window is closed"
    assert "http://" not in run.term.text()
    assert not run.ns.listeners(80)
    # Closing the window during the wait is the close event.
    run.term.signal(1)
    assert run.term.wait_exit() == 1


def test_small_terminal_is_asked_to_grow_and_a_resize_redraws(launch):
    run = launch(ONE, start=False).start(columns=80, rows=24)
    run.term.wait_for_text("Brindleway by Tollerbankwood")
    run.term.wait_until(lambda: re.search(rb"\x1b\[8;(\d+);(\d+)t", run.term.raw), 5, "a resize request")
    rows, columns = map(int, re.search(rb"\x1b\[8;(\d+);(\d+)t", run.term.raw_bytes()).groups())
    assert rows >= 30 and columns >= 120
    assert run.ns.wait_listening(ONE[0], 80)

    # The terminal grants it: everything is drawn again from the program's grid.
    run.term.resize(120, 30)
    run.term.wait_for_text("Show send/receive: ", row=20, column=2)
    assert_screen(run, header(ONE))
