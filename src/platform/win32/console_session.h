#pragma once
// What the console's files share: the grid, the lock that guards it and the
// console buffer the grid is drawn on. Everything here is used with
// console_lock() held.

#include <windows.h>

#include "platform/common/console_grid.h"

namespace bw {

struct ConsoleSession {
    ConsoleGrid grid;
    bool drawing = false;  // the screen buffer shows the grid
    HANDLE screen = INVALID_HANDLE_VALUE;
};

ConsoleSession& console_session();

// Takes the console lock, giving up after a while so that an exit path never
// hangs behind a thread stuck in a console call. Returns whether it holds it.
bool console_try_lock_for_exit();

// Draws the changed cells of one write on the screen buffer, when one is
// drawing, and leaves its cursor at the write position.
void console_draw_span(const GridSpan& span);

}  // namespace bw
