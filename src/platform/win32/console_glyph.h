#pragma once
// What one grid cell shows in a console buffer cell, which holds a single
// UTF-16 unit. Pure, so the rule can be checked without a console.

#include "platform/console.h"

namespace bw {

// The character drawn for a cell: a space for a blank cell, the cell's
// character when it is printable and fits one UTF-16 unit, and '?' for a
// control byte, broken UTF-8, an eight-bit control (U+0080 to U+009F) or a
// character beyond U+FFFF, which would need two units.
wchar_t cell_character(const ConsoleCell& cell);

}  // namespace bw
