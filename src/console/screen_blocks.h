#pragma once
// Where the screen's blocks lie on the grid once start-up has drawn them, for
// a console that shows them rearranged on a smaller terminal.

#include "console/address_panel.h"
#include "console/screen_cursor.h"
#include "platform/console.h"

namespace bw {

// row_count: the address table's (2: one address, 3: two), which sets the
// rows of the address block; qr: where the QR code was drawn; home: the
// activity area's top-left cell.
// The row of the access code, right under the address to open.
int access_code_row(int row_count);
ScreenBlocks screen_blocks(int row_count, const QrPlacement& qr, ConsolePosition home, bool access_code);

}  // namespace bw
