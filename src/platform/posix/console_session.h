#pragma once
// What the console's files share: the grid, the lock that guards it and the
// terminal the grid is drawn on. Everything here is used with console_lock()
// held.

#include "platform/common/console_grid.h"

namespace bw {

struct ConsoleSession {
    ConsoleGrid grid;
    bool drawing = false;  // a terminal shows the grid
    int terminal_columns = kConsoleColumns;
    int terminal_rows = kConsoleRows;
};

ConsoleSession& console_session();

// Takes the console lock, giving up after a while so that an exit path never
// hangs behind a thread stuck in a terminal write. Returns whether it holds it.
bool console_try_lock_for_exit();

// Draws the changed cells of one write on the terminal, when one is drawing.
void console_draw_span(const GridSpan& span);

// Draws the whole screen again from the grid (after a terminal resize).
void console_redraw();

}  // namespace bw
