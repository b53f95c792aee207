/*
 * Picks one box character for a cell from its edge bits, trying corners before straight lines, so
 * the order of the tests decides when several bits are set.
 */
#include "platform/common/box_piece.h"

namespace bw {

namespace {

constexpr std::uint16_t kTopEdge = 0x0400;
constexpr std::uint16_t kLeftEdge = 0x0800;
constexpr std::uint16_t kRightEdge = 0x1000;

}  // namespace

bool is_blank_cell(const ConsoleCell& cell) { return cell.length == 0 || (cell.length == 1 && cell.text[0] == ' '); }

char32_t box_piece(std::uint16_t attribute, const ConsoleCell& above) {
    const bool top = attribute & kTopEdge;
    const bool left = attribute & kLeftEdge;
    const bool right = attribute & kRightEdge;
    if (top && left && !right) return U'\u250C';  // ┌
    if (top && right && !left) return U'\u2510';  // ┐
    // Top 0x0400 alone under a blank cell with left 0x0800 gives └; under a cell showing text the
    // line stays straight.
    if (top && !left && !right && is_blank_cell(above)) {
        // A bottom line is the top edge of the row below the box.
        const bool above_left = above.attribute & kLeftEdge;
        const bool above_right = above.attribute & kRightEdge;
        if (above_left && !above_right) return U'\u2514';  // └
        if (above_right && !above_left) return U'\u2518';  // ┘
    }
    // Top with both sides set lands here too, as neither corner fits.
    if (top) return U'\u2500';             // ─
    if (left || right) return U'\u2502';   // │
    return U' ';
}

}  // namespace bw
