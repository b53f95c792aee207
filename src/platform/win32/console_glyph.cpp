#include "platform/win32/console_glyph.h"

#include "platform/common/box_piece.h"
#include "platform/common/console_grid.h"

namespace bw {

namespace {

constexpr wchar_t kPlaceholder = L'?';

constexpr std::uint16_t kBackgroundMask = 0x00F0;
constexpr std::uint16_t kTopEdge = 0x0400;
constexpr std::uint16_t kLeftEdge = 0x0800;
constexpr std::uint16_t kRightEdge = 0x1000;
constexpr std::uint16_t kGridLines = kTopEdge | kLeftEdge | kRightEdge;

// The edges sit on the cell's own borders, as the console window's lines do,
// so the filled cells stay one block.
wchar_t filled_box_edge(std::uint16_t attribute) {
    if (attribute & kLeftEdge) return L'\u258F';   // ▏
    if (attribute & kRightEdge) return L'\u2595';  // ▕
    return L'\u2594';                              // ▔
}

}  // namespace

wchar_t cell_character(const ConsoleCell& cell) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(cell.text.data());
    if (cell.length == 0) return L' ';
    // A file name sent by a visitor must not be able to drive the console
    // (or the terminal a console may be drawn on).
    if (cell.length == 1) return bytes[0] >= 0x20 && bytes[0] < 0x7F ? static_cast<wchar_t>(bytes[0]) : kPlaceholder;
    if (cell.length > 3 || utf8_sequence_length(bytes, cell.length) != cell.length) return kPlaceholder;
    unsigned code = 0;
    if (cell.length == 2) {
        code = (bytes[0] & 0x1Fu) << 6 | (bytes[1] & 0x3Fu);
    } else {
        code = (bytes[0] & 0x0Fu) << 12 | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3Fu);
    }
    if (code < 0xA0) return kPlaceholder;
    return static_cast<wchar_t>(code);
}

DrawnCell drawn_cell(const ConsoleCell& cell, const ConsoleCell& above, ConsoleHost host) {
    DrawnCell drawn{cell_character(cell), cell.attribute};
    if (host == ConsoleHost::kConsoleWindow || !is_blank_cell(cell) || (cell.attribute & kGridLines) == 0) return drawn;
    const bool on_black = (cell.attribute & kBackgroundMask) == 0;
    drawn.character =
        on_black ? static_cast<wchar_t>(box_piece(cell.attribute, above)) : filled_box_edge(cell.attribute);
    drawn.attribute = static_cast<std::uint16_t>(cell.attribute & ~kGridLines);
    return drawn;
}

}  // namespace bw
