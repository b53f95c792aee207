#pragma once
// What changed on the grid since the screen was last painted: per row the
// columns a write touched, or the whole screen. The painter draws from the
// grid as it is when it paints, so a cell changed many times between two
// paints is drawn once.

#include <array>

#include "platform/console.h"

namespace bw {

// Columns [first, end) of one row; none while end <= first.
struct RowDamage {
    int first = 0;
    int end = 0;
};

struct ScreenDamage {
    std::array<RowDamage, kConsoleRows> rows{};
    bool whole = false;  // every cell, laid out afresh
    bool any = false;
};

// Adds cells [first_column, first_column + count) of row, clipped to the grid.
void damage_cells(ScreenDamage& damage, int row, int first_column, int count);
void damage_whole(ScreenDamage& damage);

}  // namespace bw
