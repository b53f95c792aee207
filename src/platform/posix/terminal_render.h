#pragma once
// How grid cells look on a VT terminal: the glyph of each cell and the
// colours and lines of each attribute. Pure functions over the grid; the
// caller sends the bytes.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/common/console_grid.h"
#include "platform/common/screen_layout.h"

namespace bw {

// What one cell shows: its bytes and whether a line runs along its top edge
// that no box glyph stands for.
struct Glyph {
    std::array<char, 16> bytes{};
    std::uint8_t length = 0;
    bool overline = false;
    bool placeholder = false;  // '?' in place of what must not reach the terminal
};

// The one place where a cell's look is chosen. `above` is the cell on the row
// above, which turns a bottom line under a side edge into a corner.
Glyph cell_glyph(const ConsoleCell& cell, const ConsoleCell& above);

// Room for the whole screen drawn once, every cell in its own colours.
struct TerminalBuffer {
    std::array<char, 131072> bytes{};
    std::size_t length = 0;
    bool overflowed = false;
};

void buffer_append(TerminalBuffer& buffer, const char* bytes, std::size_t count);
void buffer_append(TerminalBuffer& buffer, const char* text);

// The select-graphic-rendition sequence of an attribute: the 16 console
// colours, underline and the overline of a top edge.
void append_attribute_sgr(TerminalBuffer& buffer, std::uint16_t attribute, bool overline);

// Cursor placement on the 0-based (column, row).
void append_cursor_position(TerminalBuffer& buffer, int column, int row);

// Draws cells [first_column, first_column + count) of one terminal row as
// the layout shows the grid there, leaving out whatever lies beyond a
// terminal of terminal_columns x terminal_rows. A wide character takes its
// two cells whole or shows as a blank.
void render_cells(TerminalBuffer& buffer, const ConsoleGrid& grid, const ScreenLayout& layout, int row,
                  int first_column, int count, int terminal_columns, int terminal_rows);
// The grid as it is.
void render_cells(TerminalBuffer& buffer, const ConsoleGrid& grid, int row, int first_column, int count,
                  int terminal_columns, int terminal_rows);

// Draws where the layout shows the grid cells of span.
void render_span(TerminalBuffer& buffer, const ConsoleGrid& grid, const ScreenLayout& layout, const GridSpan& span,
                 int terminal_columns, int terminal_rows);

// Clears the terminal in black and draws every cell the layout shows.
void render_screen(TerminalBuffer& buffer, const ConsoleGrid& grid, const ScreenLayout& layout, int terminal_columns,
                   int terminal_rows);
void render_screen(TerminalBuffer& buffer, const ConsoleGrid& grid, int terminal_columns, int terminal_rows);

}  // namespace bw
