#pragma once
// What one grid cell shows in a console buffer cell, which holds a single
// UTF-16 unit and an attribute. Pure, so the rules can be checked without a
// console.

#include <cstdint>

#include "platform/console.h"
#include "platform/win32/console_host.h"

namespace bw {

// The character drawn for a cell: a space for a blank cell (and for the
// second half of a wide character, which wide_cell draws), the cell's
// character when it is printable and fits one UTF-16 unit, composed with the
// marks that follow it where they make one character (the base alone where
// they do not), and '?' for a control byte, broken UTF-8, an eight-bit
// control (U+0080 to U+009F), a mark with no character or a character
// beyond U+FFFF that is not wide, which would need two units.
wchar_t cell_character(const ConsoleCell& cell);

struct DrawnCell {
    wchar_t character = L' ';
    std::uint16_t attribute = 0;
};

// The console cell drawn for a grid cell on the given host. The console
// window draws the grid lines of the attribute itself. On a terminal, a blank
// cell with grid lines shows them as a character in its foreground colour
// and drops the line bits, so a terminal that does draw them shows no second
// line: on black, pieces of a box (`above`, the cell on the row above, turns
// the ends of a bottom line under side edges into corners); on a colour
// (the progress bar), the edges of a filled box.
DrawnCell drawn_cell(const ConsoleCell& cell, const ConsoleCell& above, ConsoleHost host);

// One half of a wide character as a console buffer holds it: the character
// in both cells (its two UTF-16 units, one a cell, beyond U+FFFF), the first
// marked as the leading, the second as the trailing half. '?' and a blank
// for what cell_character would not show.
DrawnCell wide_cell(const ConsoleCell& lead, bool second_half);

}  // namespace bw
