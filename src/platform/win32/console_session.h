#pragma once
// What the console's files share: the grid, the lock that guards it and the
// console buffer the grid is drawn on. Everything here is used with
// console_lock() held.

#include <windows.h>

#include "platform/common/console_grid.h"
#include "platform/common/console_screen.h"
#include "platform/common/screen_layout.h"
#include "platform/win32/console_host.h"

namespace bw {

struct ConsoleSession {
    ConsoleGrid grid;
    bool drawing = false;  // the screen buffer shows the grid
    HANDLE screen = INVALID_HANDLE_VALUE;
    ConsoleHost host = ConsoleHost::kConsoleWindow;
    ScreenBlocks blocks;
    bool blocks_known = false;
    // How the grid shows: whole in a console window, whose buffer always
    // holds it; on a terminal, laid out for the size it gave the buffer.
    ScreenLayout layout;
};

ConsoleSession& console_session();

}  // namespace bw
