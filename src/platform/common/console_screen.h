#pragma once
// The grid operations of console.h, the same on every backend; the backend
// gives the grid of its session and draws what a write changed.

#include "platform/common/console_grid.h"

namespace bw {

// Provided by each backend; both are used with console_lock() held.
ConsoleGrid& console_session_grid();
// Draws the changed cells of one write where the console shows, when it does.
void console_draw_span(const GridSpan& span);
// Sends what console_draw_span kept back, if the backend keeps anything
// back; called as the outermost hold of the console lock ends.
void console_send_drawn();

// Takes the console lock, giving up after a while so that an exit path never
// hangs behind a thread stuck in a terminal or console write. Returns whether
// it holds it.
bool console_try_lock_for_exit();

}  // namespace bw
