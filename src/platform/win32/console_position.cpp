/*
 * Copies out the grid's write position under one lock, so both coordinates match.
 */
#include "platform/console.h"
#include "platform/win32/console_session.h"

namespace bw {

void console_position(std::int16_t* column, std::int16_t* row) {
    ConsoleLockGuard guard;
    *column = console_session().grid.column;
    *row = console_session().grid.row;
}

}  // namespace bw
