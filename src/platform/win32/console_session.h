#pragma once
// What the console's files share: the grid, the lock that guards it and the
// console buffer the grid is drawn on. Everything here is used with
// console_lock() held.

#include <windows.h>

#include "platform/common/console_grid.h"
#include "platform/common/console_screen.h"
#include "platform/win32/console_host.h"

namespace bw {

struct ConsoleSession {
    ConsoleGrid grid;
    bool drawing = false;  // the screen buffer shows the grid
    HANDLE screen = INVALID_HANDLE_VALUE;
    ConsoleHost host = ConsoleHost::kConsoleWindow;
};

ConsoleSession& console_session();

}  // namespace bw
