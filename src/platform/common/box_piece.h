#pragma once
// Where a terminal draws no grid lines, a blank cell that carries them is
// drawn as a piece of a box instead, so the activity frame still reads as one.

#include <cstdint>

#include "platform/console.h"

namespace bw {

// The box-drawing character (U+2500 block) a blank cell with these grid-line
// bits stands for; above is the cell above it, whose side edges turn a bottom
// line's ends into corners. A space for a cell without grid lines.
char32_t box_piece(std::uint16_t attribute, const ConsoleCell& above);

// Whether the cell shows nothing of its own: never written, or a space.
bool is_blank_cell(const ConsoleCell& cell);

}  // namespace bw
