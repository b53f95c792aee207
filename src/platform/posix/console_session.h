#pragma once
// What the console's files share: the grid, the lock that guards it and the
// terminal the grid is drawn on. Everything here is used with console_lock()
// held.

#include "platform/common/console_grid.h"
#include "platform/common/console_screen.h"
#include "platform/common/screen_layout.h"

namespace bw {

struct ConsoleSession {
    ConsoleGrid grid;
    bool drawing = false;  // a terminal shows the grid
    int terminal_columns = kConsoleColumns;
    int terminal_rows = kConsoleRows;
    ScreenBlocks blocks;
    bool blocks_known = false;
    ScreenLayout layout;  // for the terminal's size and the blocks
    bool cursor_to_hide = false;  // asked for since the last paint
};

ConsoleSession& console_session();

// Has the whole screen drawn again from the grid (after a terminal resize,
// or once the blocks are known), laid out for the terminal's size.
void console_redraw();

}  // namespace bw
