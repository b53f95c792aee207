/*
 * Turns grid cells into the single UTF-16 unit and attribute that a console buffer cell takes.
 * drawn_cell starts from cell_character and, outside the console window, swaps a blank cell's line
 * bits for a drawn character; wide_cell separately builds either half of a two-column character.
 * Nothing is kept between calls.
 */
#include "platform/win32/console_glyph.h"

#include "platform/common/box_piece.h"
#include "platform/common/console_grid.h"
#include "platform/text_width.h"

#include <windows.h>

#include <string>

namespace bw {

namespace {

constexpr wchar_t kPlaceholder = L'?';

constexpr std::uint16_t kBackgroundMask = 0x00F0;
constexpr std::uint16_t kTopEdge = 0x0400;
constexpr std::uint16_t kLeftEdge = 0x0800;
constexpr std::uint16_t kRightEdge = 0x1000;
constexpr std::uint16_t kGridLines = kTopEdge | kLeftEdge | kRightEdge;
constexpr std::uint16_t kLeadingHalf = 0x0100;   // COMMON_LVB_LEADING_BYTE
constexpr std::uint16_t kTrailingHalf = 0x0200;  // COMMON_LVB_TRAILING_BYTE

// The edges sit on the cell's own borders, as the console window's lines do,
// so the filled cells stay one block.
wchar_t filled_box_edge(std::uint16_t attribute) {
    // The caller has checked that a line bit is set, so the last return means top alone. Only one
    // character fits: left wins over right, and both win over top.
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
    std::wstring units;
    for (std::size_t at = 0; at < cell.length;) {
        // A length of zero makes the whole cell '?'; going on with it would leave the loop
        // standing on the same byte.
        const std::size_t length = bytes[at] < 0x80 ? 1 : utf8_sequence_length(bytes + at, cell.length - at);
        if (length == 0) return kPlaceholder;
        char32_t code = 0;
        utf8_decode(bytes + at, length, &code);
        if (is_control_codepoint(code) || (at == 0 && codepoint_cells(code) == 0)) return kPlaceholder;
        if (code > 0xFFFF) {
            // Only a base beyond U+FFFF refuses the cell; a later code point that high is left out
            // and the rest is still drawn.
            if (at == 0) return kPlaceholder;
        } else {
            units.push_back(static_cast<wchar_t>(code));
        }
        at += length;
    }
    if (units.size() == 1) return units[0];
    // A letter and its marks: the one character they compose to, if any.
    wchar_t composed[8] = {};
    const int count = FoldStringW(MAP_PRECOMPOSED, units.c_str(), static_cast<int>(units.size()), composed, 8);
    // An e followed by U+0301 folds to the single unit U+00E9. A count of 0 (failure) or above 1
    // leaves the base without its marks.
    return count == 1 ? composed[0] : units[0];
}

DrawnCell wide_cell(const ConsoleCell& lead, bool second_half) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(lead.text.data());
    char32_t code = 0;
    const std::size_t length = lead.length < 2 ? 0 : utf8_sequence_length(bytes, lead.length);
    if (length != 0) utf8_decode(bytes, length, &code);
    DrawnCell drawn{second_half ? L' ' : kPlaceholder, lead.attribute};
    if (length == 0 || codepoint_cells(code) != 2 || is_control_codepoint(code)) return drawn;
    if (code <= 0xFFFF) {
        drawn.character = static_cast<wchar_t>(code);
    } else {
        const char32_t offset = code - 0x10000;
        // U+1F600 gives the offset 0xF600: the first cell gets 0xD800 + 0x3D = 0xD83D, the second
        // 0xDC00 + 0x200 = 0xDE00.
        drawn.character = static_cast<wchar_t>(second_half ? 0xDC00 + (offset & 0x3FF) : 0xD800 + (offset >> 10));
    }
    drawn.attribute = static_cast<std::uint16_t>(lead.attribute | (second_half ? kTrailingHalf : kLeadingHalf));
    return drawn;
}

DrawnCell drawn_cell(const ConsoleCell& cell, const ConsoleCell& above, ConsoleHost host) {
    DrawnCell drawn{cell_character(cell), cell.attribute};
    // A cell with text keeps its line bits even on a terminal, since its one character is already
    // taken.
    if (host == ConsoleHost::kConsoleWindow || !is_blank_cell(cell) || (cell.attribute & kGridLines) == 0) return drawn;
    const bool on_black = (cell.attribute & kBackgroundMask) == 0;
    drawn.character =
        on_black ? static_cast<wchar_t>(box_piece(cell.attribute, above)) : filled_box_edge(cell.attribute);
    drawn.attribute = static_cast<std::uint16_t>(cell.attribute & ~kGridLines);
    return drawn;
}

}  // namespace bw
