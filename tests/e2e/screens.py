"""What the start-up screen must look like, built cell by cell."""

import subprocess

from harness.terminal import COLUMNS, ROWS

# Console colours (blue 1, green 2, red 4, intensity 8).
DARK_YELLOW, LIGHT_GREY, DARK_GREY, BRIGHT_WHITE = 6, 7, 8, 15
BLACK = 0

FRAME_LEFT, FRAME_RIGHT = 1, 118
LABEL = "Show send/receive: "
STOP_LINE = "To stop: press Ctrl+C or close this window."

# The panel right of the address block: the QR code of the URL (a version 2
# symbol with a quiet zone of 4, two module rows a cell) with a caption
# centred under it, and the HTTPS address above the certificate's
# fingerprint, under its heading, eight hex pairs a row.
QR_LEFT, QR_TOP, QR_WIDTH, QR_ROWS = 86, 1, 33, 17
QR_CAPTION = "Scan with the phone's camera"
QR_CAPTION_COLUMN, QR_CAPTION_ROW = 88, 18
HALF_BLOCKS = "\u2588\u2580\u2584 "
SECURE_COLUMN, SECURE_ROW, FINGERPRINT_ROW = 57, 6, 10
FINGERPRINT_HEADING = ("Certificate SHA-256", "fingerprint:")
FINGERPRINT_HEADING_ROW = 8
FINGERPRINT_ROWS = 4
FINGERPRINT_PATTERN = ":".join(["XX"] * 8)


class Layout:
    """Expected texts (with colour and underline) and frame of one screen."""

    def __init__(self):
        self.texts = []   # (column, row, text, foreground, underline)
        self.frame_top = None
        self.qr = False           # the QR code's cells hold half blocks
        self.fingerprint = False  # hex pairs below the HTTPS address

    def text(self, column, row, text, foreground, underline=False):
        self.texts.append((column, row, text, foreground, underline))

    def lines(self):
        grid = [[" "] * COLUMNS for _ in range(ROWS)]
        for column, row, text, _, _ in self.texts:
            grid[row][column:column + len(text)] = list(text)
        if self.qr:
            for row in range(QR_TOP, QR_TOP + QR_ROWS):
                grid[row][QR_LEFT:QR_LEFT + QR_WIDTH] = ["#"] * QR_WIDTH
        if self.fingerprint:
            for row in range(FINGERPRINT_ROW, FINGERPRINT_ROW + FINGERPRINT_ROWS):
                grid[row][SECURE_COLUMN:SECURE_COLUMN + len(FINGERPRINT_PATTERN)] = list(FINGERPRINT_PATTERN)
        top = self.frame_top
        if top is not None:
            for row, (left, middle, right) in ((top, "┌─┐"), (top + 9, "└─┘")):
                grid[row][FRAME_LEFT] = left
                grid[row][FRAME_LEFT + 1:FRAME_RIGHT] = [middle] * (FRAME_RIGHT - FRAME_LEFT - 1)
                grid[row][FRAME_RIGHT] = right
            for row in range(top + 1, top + 9):
                grid[row][FRAME_LEFT] = grid[row][FRAME_RIGHT] = "│"
        return ["".join(line) for line in grid]


def header(addresses, choice=None, secure=True):
    """The header, frame and label for one or two usable addresses, with the
    QR code beside it and, when the secure service has its certificate, the
    HTTPS address and fingerprint."""
    layout = Layout()
    layout.text(2, 2, "Brindleway by Tollerbankwood", DARK_YELLOW)
    layout.text(2, 3, "Brindleway service", DARK_YELLOW)
    layout.text(2, 4, STOP_LINE, DARK_GREY)
    if len(addresses) == 1:
        chosen = addresses[0]
        layout.text(2, 6, "one network address available:", LIGHT_GREY)
        layout.text(7, 8, chosen, LIGHT_GREY)
        layout.text(2, 10, "brindleway is available at the following address:", LIGHT_GREY)
        url_row, directory_row, layout.frame_top = 12, 14, 19
    else:
        chosen = addresses[int(choice) - 1]
        layout.text(2, 6, "Two address are availables:", LIGHT_GREY)
        layout.text(2, 8, f"network address available (choice 1): {addresses[0]}", LIGHT_GREY)
        layout.text(2, 9, f"network address available (choice 2): {addresses[1]}", LIGHT_GREY)
        layout.text(2, 10, "choice ? ", LIGHT_GREY)
        layout.text(11, 10, choice, LIGHT_GREY)
        layout.text(2, 12, "brindleway is available at the following address:", LIGHT_GREY)
        url_row, directory_row, layout.frame_top = 14, 16, 20
    layout.text(7, url_row, f"http://{chosen}/", BRIGHT_WHITE, underline=True)
    layout.text(2, directory_row, "The download directory is:", LIGHT_GREY)
    layout.text(7, directory_row + 2, "Downloads", LIGHT_GREY)
    layout.text(2, layout.frame_top + 1, LABEL, DARK_GREY)
    layout.qr = True
    layout.text(QR_CAPTION_COLUMN, QR_CAPTION_ROW, QR_CAPTION, LIGHT_GREY)
    if secure:
        layout.text(SECURE_COLUMN, SECURE_ROW, f"https://{chosen}/", BRIGHT_WHITE, underline=True)
        for line, heading in enumerate(FINGERPRINT_HEADING):
            layout.text(SECURE_COLUMN, FINGERPRINT_HEADING_ROW + line, heading, LIGHT_GREY)
        layout.fingerprint = True
    return layout


def shown_row(term, row, layout):
    """A row as the layout's lines() spell it: half blocks in the QR code's
    cells read "#", upper-case hex digits in the fingerprint's read "X"."""
    line = list(term.text(row))
    if layout.qr and QR_TOP <= row < QR_TOP + QR_ROWS:
        for column in range(QR_LEFT, QR_LEFT + QR_WIDTH):
            if line[column] in HALF_BLOCKS:
                line[column] = "#"
    if layout.fingerprint and FINGERPRINT_ROW <= row < FINGERPRINT_ROW + FINGERPRINT_ROWS:
        for column in range(SECURE_COLUMN, SECURE_COLUMN + len(FINGERPRINT_PATTERN)):
            if line[column] in "0123456789ABCDEF":
                line[column] = "X"
    return "".join(line)


def fingerprint_shown(term):
    """The fingerprint the panel shows, its rows joined by ":"."""
    return ":".join(term.text(row)[SECURE_COLUMN:SECURE_COLUMN + len(FINGERPRINT_PATTERN)]
                    for row in range(FINGERPRINT_ROW, FINGERPRINT_ROW + FINGERPRINT_ROWS))


def mismatches(term, layout):
    """Every cell that differs from the layout, as readable lines."""
    found = []
    want = layout.lines()
    for row in range(ROWS):
        got = shown_row(term, row, layout)
        if got != want[row]:
            found.append(f"row {row}: got  |{got}|\n        want |{want[row]}|")
    for column, row, text, foreground, underline in layout.texts:
        for offset in range(len(text)):
            cell = term.cell(column + offset, row)
            if (cell.foreground, cell.background, cell.underline) != (foreground, BLACK, underline):
                found.append(f"cell ({column + offset},{row}) {cell} wants colour {foreground} on black, "
                             f"underline {underline}")
                break
    if layout.qr:
        for row in range(QR_TOP, QR_TOP + QR_ROWS):
            for column in range(QR_LEFT, QR_LEFT + QR_WIDTH):
                cell = term.cell(column, row)
                if cell.char != " " and (cell.foreground, cell.background) != (BRIGHT_WHITE, BLACK):
                    found.append(f"QR cell ({column},{row}) {cell} is not bright white on black")
                    break
    if layout.fingerprint:
        for row in range(FINGERPRINT_ROW, FINGERPRINT_ROW + FINGERPRINT_ROWS):
            cell = term.cell(SECURE_COLUMN, row)
            if (cell.foreground, cell.background, cell.underline) != (LIGHT_GREY, BLACK, False):
                found.append(f"fingerprint cell ({SECURE_COLUMN},{row}) {cell} is not light grey on black")
    top = layout.frame_top
    if top is not None:
        frame_cells = [(c, r) for r in (top, top + 9) for c in range(FRAME_LEFT, FRAME_RIGHT + 1)]
        frame_cells += [(c, r) for r in range(top + 1, top + 9) for c in (FRAME_LEFT, FRAME_RIGHT)]
        for column, row in frame_cells:
            cell = term.cell(column, row)
            if (cell.foreground, cell.background) != (LIGHT_GREY, BLACK):
                found.append(f"frame cell ({column},{row}) {cell} is not light grey on black")
                break
    return found


UPPER, LOWER, FULL = HALF_BLOCKS[1], HALF_BLOCKS[2], HALF_BLOCKS[0]
# Pixels a module side: a camera-sized picture for the reader.
SCALE = 6


def screen_picture(term, path):
    """The whole screen as a grey-scale picture, a module for each half of a
    cell: light where a half block lights that half in a light colour on
    black, dark everywhere else (text shows as dark, as its thin strokes do
    to a camera)."""
    columns, lines = term.screen.columns, term.screen.lines
    rows = []
    for row in range(lines):
        upper, lower = bytearray(), bytearray()
        for column in range(columns):
            cell = term.cell(column, row)
            lit = cell.background in (BLACK, None) and cell.foreground in (7, 15)
            top = lit and cell.char in (FULL, UPPER)
            bottom = lit and cell.char in (FULL, LOWER)
            upper += (b"\xff" if top else b"\x00") * SCALE
            lower += (b"\xff" if bottom else b"\x00") * SCALE
        rows += [bytes(upper)] * SCALE + [bytes(lower)] * SCALE
    path.write_bytes(f"P5 {columns * SCALE} {2 * lines * SCALE} 255\n".encode() + b"".join(rows))


def decoded_texts(term, tmp_path):
    picture = tmp_path / "screen.pgm"
    screen_picture(term, picture)
    result = subprocess.run(["zbarimg", "--raw", "-q", "-Sdisable", "-Sqrcode.enable", str(picture)],
                            capture_output=True, timeout=30)
    assert result.returncode in (0, 4), result.stderr.decode()
    return result.stdout.decode().splitlines()
