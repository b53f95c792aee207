#pragma once
// The grid operations of console.h, the same on every backend; the backend
// gives the grid of its session and marks what a write changed, which its
// painter draws.

#include "platform/common/console_grid.h"
#include "platform/common/screen_damage.h"

namespace bw {

// Provided by each backend; both are used with console_lock() held.
ConsoleGrid& console_session_grid();
// Marks the changed cells of one write (and any others their look depends
// on) for the painter, when the console shows somewhere.
void console_draw_span(const GridSpan& span);

// What changed since the last paint; used with console_lock() held. The
// painter is asked for a paint as the outermost hold of the lock ends.
ScreenDamage& console_damage();

// Takes the console lock, giving up after a while so that an exit path never
// hangs behind a thread stuck in a terminal or console write. Returns whether
// it holds it.
bool console_try_lock_for_exit();

}  // namespace bw
