/*
 * Turns cells of the console grid into UTF-8 text and VT escape sequences, gathered in a
 * TerminalBuffer. Full redraws and changed spans both end in render_cells, which clips one row to
 * the grid and the terminal, takes each cell through the layout, picks its glyph and writes
 * colours only where they change. The functions only append, so output builds up in call order. A
 * piece that does not fit is dropped and marks the buffer as overflowed, which the caller has to
 * check before using the bytes.
 */
#include "platform/posix/terminal_render.h"

#include "platform/common/box_piece.h"
#include "platform/text_width.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace bw {

namespace {

constexpr std::uint16_t kForegroundMask = 0x000F;
constexpr std::uint16_t kBackgroundMask = 0x00F0;
constexpr std::uint16_t kTopEdge = 0x0400;
constexpr std::uint16_t kUnderline = 0x8000;

// The text must fit the glyph's 16 bytes, as nothing here checks it.
Glyph glyph_of(const char* text) {
    Glyph glyph;
    const std::size_t length = std::strlen(text);
    std::memcpy(glyph.bytes.data(), text, length);
    glyph.length = static_cast<std::uint8_t>(length);
    return glyph;
}

// Control bytes and broken UTF-8 never reach the terminal: a file name sent
// by a visitor must not be able to drive it.
// U+0080 to U+009F, the eight-bit controls, some terminals obey; a mark with
// no character of its own would join whatever the terminal drew before it.
bool shows_as_placeholder(const ConsoleCell& cell) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(cell.text.data());
    // A single byte can only be printable ASCII, 0x20 to 0x7E; from 0x80 on it would be a cut
    // UTF-8 character.
    if (cell.length == 1) return bytes[0] < 0x20 || bytes[0] >= 0x7F;
    for (std::size_t at = 0; at < cell.length;) {
        const std::size_t length = bytes[at] < 0x80 ? 1 : utf8_sequence_length(bytes + at, cell.length - at);
        if (length == 0) return true;
        char32_t code = 0;
        utf8_decode(bytes + at, length, &code);
        // A zero-width code point is refused only at the start of the cell; after a base character
        // it is a normal combining mark.
        if (is_control_codepoint(code) || (at == 0 && codepoint_cells(code) == 0)) return true;
        at += length;
    }
    return false;
}

// The box piece in UTF-8 (every piece is three bytes, a space one).
Glyph box_glyph(std::uint16_t attribute, const ConsoleCell& above) {
    const char32_t piece = box_piece(attribute, above);
    if (piece < 0x80) {
        Glyph glyph;
        glyph.bytes[0] = static_cast<char>(piece);
        glyph.length = 1;
        return glyph;
    }
    // The three-byte form of UTF-8: U+2500 gives 0xE0 | 2, 0x80 | 0x14 and 0x80 | 0, which is E2
    // 94 80.
    Glyph glyph;
    glyph.bytes[0] = static_cast<char>(0xE0 | (piece >> 12));
    glyph.bytes[1] = static_cast<char>(0x80 | ((piece >> 6) & 0x3F));
    glyph.bytes[2] = static_cast<char>(0x80 | (piece & 0x3F));
    glyph.length = 3;
    return glyph;
}

void append_number(TerminalBuffer& buffer, int number) {
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", number);
    buffer_append(buffer, digits, static_cast<std::size_t>(length));
}

// Console colour bits are blue 1, green 2, red 4; the terminal's are red 1,
// green 2, blue 4.
int ansi_colour(int console_colour) {
    // Red and blue swap places and green stays: 6 (red and green) becomes 3, and 4 (red) becomes
    // 1. The brightness bit 8 is dropped here and handled by the caller.
    return ((console_colour & 4) ? 1 : 0) | (console_colour & 2) | ((console_colour & 1) ? 4 : 0);
}

}  // namespace

Glyph cell_glyph(const ConsoleCell& cell, const ConsoleCell& above) {
    if (is_blank_cell(cell)) {
        // Only a blank cell on black gets a box piece. Its overline stays off, while a blank on a
        // coloured background stays a space and shows its top edge as an overline.
        if ((cell.attribute & kBackgroundMask) == 0) return box_glyph(cell.attribute, above);
        Glyph space = glyph_of(" ");
        space.overline = cell.attribute & kTopEdge;
        return space;
    }
    Glyph glyph;
    if (shows_as_placeholder(cell)) {
        glyph = glyph_of("?");
        glyph.placeholder = true;
    } else {
        std::memcpy(glyph.bytes.data(), cell.text.data(), cell.length);
        glyph.length = cell.length;
    }
    glyph.overline = cell.attribute & kTopEdge;
    return glyph;
}

void buffer_append(TerminalBuffer& buffer, const char* bytes, std::size_t count) {
    // Comparing with the room left avoids a sum that could wrap, and length never passes the
    // array's size. A piece goes in whole or not at all, but a shorter one after it may still fit,
    // so once overflowed is set the bytes can have gaps.
    if (count > buffer.bytes.size() - buffer.length) {
        buffer.overflowed = true;
        return;
    }
    std::memcpy(buffer.bytes.data() + buffer.length, bytes, count);
    buffer.length += count;
}

void buffer_append(TerminalBuffer& buffer, const char* text) { buffer_append(buffer, text, std::strlen(text)); }

// The leading 0 resets everything, so an underline or overline from the cell before ends without a
// code of its own. Attribute 0x001C has foreground 12 (bright red) and background 1 (blue), giving
// 90 + 1 and 40 + 4: ESC [0;91;44m.
void append_attribute_sgr(TerminalBuffer& buffer, std::uint16_t attribute, bool overline) {
    const int foreground = attribute & kForegroundMask;
    const int background = (attribute & kBackgroundMask) >> 4;
    buffer_append(buffer, "\x1b[0;");
    append_number(buffer, ((foreground & 8) ? 90 : 30) + ansi_colour(foreground));
    buffer_append(buffer, ";");
    append_number(buffer, ((background & 8) ? 100 : 40) + ansi_colour(background));
    if (attribute & kUnderline) buffer_append(buffer, ";4");
    if (overline) buffer_append(buffer, ";53");
    buffer_append(buffer, "m");
}

void append_cursor_position(TerminalBuffer& buffer, int column, int row) {
    buffer_append(buffer, "\x1b[");
    // The terminal counts from 1 and wants the row first: column 0, row 4 becomes ESC [5;1H.
    append_number(buffer, row + 1);
    buffer_append(buffer, ";");
    append_number(buffer, column + 1);
    buffer_append(buffer, "H");
}

void render_cells(TerminalBuffer& buffer, const ConsoleGrid& grid, const ScreenLayout& layout, int row,
                  int first_column, int count, int terminal_columns, int terminal_rows) {
    if (row < 0 || row >= kConsoleRows || row >= terminal_rows) return;
    // Cells left of the screen are cut from the count too: first column -1 with count 3 becomes
    // column 0 with count 2.
    if (first_column < 0) {
        count += first_column;
        first_column = 0;
    }
    int end = first_column + count;
    if (end > kConsoleColumns) end = kConsoleColumns;
    if (end > terminal_columns) end = terminal_columns;
    if (first_column >= end) return;
    // The second half of a wide character is drawn with its first.
    if (first_column > 0 && layout_cell(grid, layout, first_column, row).continuation) --first_column;

    append_cursor_position(buffer, first_column, row);
    // The terminal's current colours are unknown at the start of a call, so the first cell drawn
    // sends its own whatever they are.
    bool styled = false;
    std::uint16_t last_attribute = 0;
    bool last_overline = false;
    bool covered = false;  // the cell is the second half of a wide character just drawn
    for (int column = first_column; column < end; ++column) {
        const ConsoleCell cell = layout_cell(grid, layout, column, row);
        // A second half is skipped only when the turn before really drew the wide character.
        // Otherwise it falls through and is drawn as a space, so no old content stays in that
        // column.
        if (cell.continuation && covered) {
            covered = false;
            continue;
        }
        covered = false;
        // The look-ups also ask for row -1 above the first row and, below, for the column after
        // the last one, so layout_cell has to accept both.
        Glyph glyph = cell.continuation ? glyph_of(" ") : cell_glyph(cell, layout_cell(grid, layout, column, row - 1));
        const bool wide = layout_cell(grid, layout, column + 1, row).continuation;
        // A wide character in the terminal's last column has no room for its second half, so a
        // space stands in for it.
        if (wide && column + 1 >= terminal_columns) glyph = glyph_of(" ");
        if (cell.continuation) glyph.overline = cell.attribute & kTopEdge;
        if (!styled || cell.attribute != last_attribute || glyph.overline != last_overline) {
            append_attribute_sgr(buffer, cell.attribute, glyph.overline);
            styled = true;
            last_attribute = cell.attribute;
            last_overline = glyph.overline;
        }
        buffer_append(buffer, glyph.bytes.data(), glyph.length);
        // The length tells whether the wide character itself was drawn: a "?" or a space is one
        // byte and fills one column, so the second half must then be drawn by the next turn.
        covered = wide && glyph.length > 1;
        // A wide or combining character moves the terminal's cursor by what
        // the terminal thinks it takes: place the next cell explicitly.
        const int next = column + (covered ? 2 : 1);
        // After a one-byte glyph the cursor is already at the next cell, so plain text needs no
        // placement; after the last cell there is nothing left to place.
        if (glyph.length > 1 && next < end) append_cursor_position(buffer, next, row);
    }
}

void render_cells(TerminalBuffer& buffer, const ConsoleGrid& grid, int row, int first_column, int count,
                  int terminal_columns, int terminal_rows) {
    render_cells(buffer, grid, ScreenLayout{}, row, first_column, count, terminal_columns, terminal_rows);
}

void render_span(TerminalBuffer& buffer, const ConsoleGrid& grid, const ScreenLayout& layout, const GridSpan& span,
                 int terminal_columns, int terminal_rows) {
    if (span.count == 0) return;
    if (layout.kind == LayoutKind::kWhole) {
        render_cells(buffer, grid, layout, span.row, span.first_column, span.count, terminal_columns, terminal_rows);
        return;
    }
    // Every piece is tried, with no stop at the first match, since more than one may show part of
    // the same grid row.
    for (int i = 0; i < layout.piece_count; ++i) {
        const LayoutPiece& piece = layout.pieces[static_cast<std::size_t>(i)];
        const ScreenRect& from = piece.from;
        if (span.row < from.row || span.row >= from.row + from.rows) continue;
        // The overlap is found in grid columns and then moved to the piece's place on the
        // terminal. For a span of columns 10 to 19 and a piece that shows grid columns 15 to 24 at
        // terminal column 0, first is 15, last is 20 and column is 0. The call then asks for 7
        // cells from column -1, which render_cells cuts to columns 0 to 5.
        const int first = std::max(span.first_column, from.column);
        const int last = std::min(span.first_column + span.count, from.column + from.columns);
        if (first >= last) continue;
        const int column = piece.column + first - from.column;
        // One more cell each side: a wide character there may have changed.
        render_cells(buffer, grid, layout, piece.row + span.row - from.row, column - 1, last - first + 2,
                     terminal_columns, terminal_rows);
    }
}

void render_screen(TerminalBuffer& buffer, const ConsoleGrid& grid, const ScreenLayout& layout, int terminal_columns,
                   int terminal_rows) {
    // The colours go out before the erase because many terminals fill the cleared screen with the
    // current background.
    append_attribute_sgr(buffer, 0x0000, false);
    buffer_append(buffer, "\x1b[2J");
    for (int row = 0; row < kConsoleRows; ++row) {
        // Each row sends its own cursor position and colours, and rows beyond the terminal's
        // height add nothing.
        render_cells(buffer, grid, layout, row, 0, kConsoleColumns, terminal_columns, terminal_rows);
    }
}

void render_screen(TerminalBuffer& buffer, const ConsoleGrid& grid, int terminal_columns, int terminal_rows) {
    render_screen(buffer, grid, ScreenLayout{}, terminal_columns, terminal_rows);
}

}  // namespace bw
