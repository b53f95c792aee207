#pragma once
// What the console's files share: the grid, the lock that guards it and the
// terminal the grid is drawn on. Everything here is used with console_lock()
// held.

#include "platform/common/console_grid.h"
#include "platform/common/console_screen.h"

namespace bw {

struct ConsoleSession {
    ConsoleGrid grid;
    bool drawing = false;  // a terminal shows the grid
    int terminal_columns = kConsoleColumns;
    int terminal_rows = kConsoleRows;
};

ConsoleSession& console_session();

// Draws the whole screen again from the grid (after a terminal resize).
void console_redraw();

}  // namespace bw
