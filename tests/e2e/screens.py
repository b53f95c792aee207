"""What the start-up screen must look like, built cell by cell."""

from harness.terminal import COLUMNS, ROWS

# Console colours (blue 1, green 2, red 4, intensity 8).
DARK_YELLOW, LIGHT_GREY, DARK_GREY, BRIGHT_WHITE = 6, 7, 8, 15
BLACK = 0

FRAME_LEFT, FRAME_RIGHT = 1, 118
LABEL = "Show send/receive: "


class Layout:
    """Expected texts (with colour and underline) and frame of one screen."""

    def __init__(self):
        self.texts = []   # (column, row, text, foreground, underline)
        self.frame_top = None

    def text(self, column, row, text, foreground, underline=False):
        self.texts.append((column, row, text, foreground, underline))

    def lines(self):
        grid = [[" "] * COLUMNS for _ in range(ROWS)]
        for column, row, text, _, _ in self.texts:
            grid[row][column:column + len(text)] = list(text)
        top = self.frame_top
        if top is not None:
            for row, (left, middle, right) in ((top, "┌─┐"), (top + 9, "└─┘")):
                grid[row][FRAME_LEFT] = left
                grid[row][FRAME_LEFT + 1:FRAME_RIGHT] = [middle] * (FRAME_RIGHT - FRAME_LEFT - 1)
                grid[row][FRAME_RIGHT] = right
            for row in range(top + 1, top + 9):
                grid[row][FRAME_LEFT] = grid[row][FRAME_RIGHT] = "│"
        return ["".join(line) for line in grid]


def header(addresses, choice=None):
    """The header, frame and label for one or two usable addresses."""
    layout = Layout()
    layout.text(2, 2, "Brindleway by Tollerbankwood", DARK_YELLOW)
    layout.text(2, 3, "Brindleway service", DARK_YELLOW)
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
    return layout


def mismatches(term, layout):
    """Every cell that differs from the layout, as readable lines."""
    found = []
    want = layout.lines()
    for row in range(ROWS):
        got = term.text(row)
        if got != want[row]:
            found.append(f"row {row}: got  |{got}|\n        want |{want[row]}|")
    for column, row, text, foreground, underline in layout.texts:
        for offset in range(len(text)):
            cell = term.cell(column + offset, row)
            if (cell.foreground, cell.background, cell.underline) != (foreground, BLACK, underline):
                found.append(f"cell ({column + offset},{row}) {cell} wants colour {foreground} on black, "
                             f"underline {underline}")
                break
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
