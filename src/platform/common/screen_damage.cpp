/*
 * Merges the writes to a row into one column range that only grows here.
 */
#include "platform/common/screen_damage.h"

#include <algorithm>

namespace bw {

void damage_cells(ScreenDamage& damage, int row, int first_column, int count) {
    if (row < 0 || row >= kConsoleRows) return;
    const int first = std::max(first_column, 0);
    const int end = std::min(first_column + count, kConsoleColumns);
    if (first >= end) return;
    RowDamage& changed = damage.rows[static_cast<std::size_t>(row)];
    if (changed.end <= changed.first) {
        // An empty range is replaced, since merging with its first of 0 would stretch it to column
        // 0.
        changed = RowDamage{first, end};
    } else {
        // [2, 5) and [10, 12) become [2, 12), untouched gap included.
        changed.first = std::min(changed.first, first);
        changed.end = std::max(changed.end, end);
    }
    damage.any = true;
}

void damage_whole(ScreenDamage& damage) {
    damage.whole = true;
    damage.any = true;
}

}  // namespace bw
