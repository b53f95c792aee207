#pragma once
// The console's cells in memory: what the program wrote, where and in which
// attribute, shared by both backends. The terminal or console buffer only
// ever shows a picture of this grid, so a resize or a restore can always be
// drawn again from it.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/console.h"
#include "platform/utf8.h"

namespace bw {

inline constexpr std::uint16_t kDefaultAttribute = 0x0007;  // light grey on black

struct ConsoleGrid {
    std::array<ConsoleCell, kConsoleColumns * kConsoleRows> cells{};
    std::int16_t column = 0;  // the write position
    std::int16_t row = 0;
    std::uint16_t attribute = kDefaultAttribute;
};

// The cells that one write changed on the write position's row:
// [first_column, first_column + count), already clipped to the grid.
struct GridSpan {
    int row = 0;
    int first_column = 0;
    int count = 0;
};

// Places the bytes from the write position on, one cell per byte or per valid
// UTF-8 sequence, and moves the position past them. Cells outside the grid are
// dropped; nothing wraps and nothing is interpreted.
GridSpan grid_write(ConsoleGrid& grid, const char* bytes, std::size_t count);

// The cell at (column, row), or a blank cell outside the grid.
ConsoleCell grid_cell(const ConsoleGrid& grid, int column, int row);


}  // namespace bw
