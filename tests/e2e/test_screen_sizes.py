"""The screen on terminals smaller than the whole grid: the QR code, the
addresses and the activity area laid out to fit and read back from the
terminal's cells, redrawn on every resize; and names drawn as wide as their
characters are."""

import re
import shutil
import unicodedata

import pytest

from harness.clients import exchange, parse_response, upload_request
from screens import STOP_LINE, decoded_texts, header, mismatches

ONE = ("10.77.1.2",)
URL = f"http://{ONE[0]}/"
FINGERPRINT_ROW = re.compile(r"(?:[0-9A-F]{2}:){7}[0-9A-F]{2}")

pytestmark = pytest.mark.skipif(shutil.which("zbarimg") is None, reason="zbarimg (zbar-tools) is not installed")


def start_at(launch, columns, rows):
    run = launch(ONE, start=False).start(columns=columns, rows=rows)
    assert run.ns.wait_listening(ONE[0], 80, 30), "port 80 is not listening"
    run.term.wait_for_text(f"https://{ONE[0]}/", timeout=30)
    run.term.wait_output_quiet()
    return run


def frame_box(term):
    """(left, top, right, bottom) of the one box on the screen, once every
    corner is found once and every line between them is drawn whole."""
    columns, lines = term.screen.columns, term.screen.lines
    cells = [[term.cell(column, row).char for column in range(columns)] for row in range(lines)]
    found = {corner: [(c, r) for r in range(lines) for c in range(columns) if cells[r][c] == corner]
             for corner in "┌┐└┘"}
    assert all(len(places) == 1 for places in found.values()), f"corners {found}\n{term.dump()}"
    (left, top), (right, top_right), (left_bottom, bottom), (right_bottom, bottom_right) = (
        found[corner][0] for corner in "┌┐└┘")
    assert (top, left, right, bottom) == (top_right, left_bottom, right_bottom, bottom_right), found
    assert all(cells[top][c] == cells[bottom][c] == "─" for c in range(left + 1, right)), term.dump()
    assert all(cells[r][left] == cells[r][right] == "│" for r in range(top + 1, bottom)), term.dump()
    return left, top, right, bottom


def assert_blocks_shown(run, tmp_path):
    """The code reads as the address, the addresses, fingerprint and the stop
    line are whole, and the activity area's frame is whole."""
    term = run.term
    assert decoded_texts(term, tmp_path) == [URL], term.dump()
    text = term.text()
    for expected in (URL, f"https://{ONE[0]}/", STOP_LINE):
        assert expected in text, f"{expected!r} not shown:\n{term.dump()}"
    assert len(FINGERPRINT_ROW.findall(text)) == 4, term.dump()
    left, top, right, bottom = frame_box(term)
    # The activity area's seven rows fit inside it.
    assert bottom - top - 1 >= 7 and right - left - 1 >= 61, (left, top, right, bottom)


@pytest.mark.parametrize("columns, rows", [(80, 24), (100, 30), (120, 30)])
def test_screen_fits_the_terminal(launch, tmp_path, columns, rows):
    run = start_at(launch, columns, rows)
    assert_blocks_shown(run, tmp_path)
    if (columns, rows) == (120, 30):
        assert not mismatches(run.term, header(ONE)), run.term.dump()


def test_resize_either_way_redraws_to_fit(launch, tmp_path):
    run = start_at(launch, 80, 24)
    assert frame_box(run.term)[1] == 15

    run.term.resize(120, 30)
    run.term.wait_for_text("Show send/receive: ", row=20, column=2)
    run.term.wait_output_quiet()
    assert not mismatches(run.term, header(ONE)), run.term.dump()

    run.term.resize(80, 24)
    run.term.wait_for_text(URL)
    run.term.wait_output_quiet()
    assert_blocks_shown(run, tmp_path)

    run.term.resize(40, 10)
    run.term.wait_for_text("At least 55x15", row=0, column=0)
    run.term.resize(60, 14)
    run.term.wait_for_text("Make this window at least 55x15 to show the QR code", row=0, column=0)


@pytest.mark.parametrize("columns, rows", [(120, 30), (80, 24)])
def test_names_read_back_whole(launch, columns, rows):
    run = start_at(launch, columns, rows)
    names = ["写真 2026.txt", "\U0001F600 smile.txt", "Cafe\u0301.txt"]
    for name in names:
        response = parse_response(exchange(run.ns, run.chosen, upload_request(ONE[0], name, b"content")))
        assert response.status == 200
        assert (run.downloads / name).read_bytes() == b"content"
        # What the file line shows is the name, nothing in between (the
        # emulator composes a letter and its mark into one character).
        shown = unicodedata.normalize("NFC", name)
        run.term.wait_until(lambda: shown in unicodedata.normalize("NFC", run.term.text()), 10, repr(name))
