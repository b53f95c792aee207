// How cells and attributes are drawn on the terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/posix/terminal_render.h"

namespace bw {
namespace {

// Compares the exact bytes sent to the terminal with the escape sequences expected for given cells
// and grids. Some tests build a cell by hand and ask for its colours or its glyph; the others fill
// a ConsoleGrid through grid_write and render part of a row, or the whole screen, into a
// TerminalBuffer. Grid rows and columns count from 0, while the positions in the output count from
// 1. In each attribute the low byte holds the colours, and the high bits add lines around the
// cell.
ConsoleCell cell_of(const char* text, std::uint16_t attribute) {
    ConsoleCell cell;
    const std::size_t length = std::strlen(text);
    std::memcpy(cell.text.data(), text, length);
    cell.length = static_cast<std::uint8_t>(length);
    cell.attribute = attribute;
    return cell;
}

// A new buffer for each call keeps earlier output out of the result, and the string is cut at the
// buffer's own length.
std::string sgr(std::uint16_t attribute, bool overline = false) {
    TerminalBuffer buffer;
    append_attribute_sgr(buffer, attribute, overline);
    return std::string(buffer.bytes.data(), buffer.length);
}

// columns and rows are the size of the terminal drawn on, not of the grid; cells outside it add
// nothing to the string.
std::string rendered(const ConsoleGrid& grid, int row, int first, int count, int columns = 120, int rows = 30) {
    TerminalBuffer buffer;
    render_cells(buffer, grid, row, first, count, columns, rows);
    return std::string(buffer.bytes.data(), buffer.length);
}

TEST(TerminalRender, AttributesBecomeTheSixteenColoursAndLines) {
    struct Row {
        std::uint16_t attribute;
        bool overline;
        const char* expected;
    };
    // Bits 0 to 3 are the foreground and bits 4 to 7 the background, with blue lowest, while the
    // terminal's numbers have red lowest: 0x0006 is red and green, so 33, and 0x00C0 is red with
    // the bright bit, so 101. Bit 0x8000 adds the 4 for underline. The 53 comes from the overline
    // argument alone; 0x1407 has a top edge bit and still gets none.
    const Row rows[] = {
        {0x0000, false, "\x1b[0;30;40m"},
        {0x0001, false, "\x1b[0;34;40m"},          // blue
        {0x0004, false, "\x1b[0;31;40m"},          // red
        {0x0006, false, "\x1b[0;33;40m"},          // dark yellow
        {0x0007, false, "\x1b[0;37;40m"},          // light grey
        {0x0008, false, "\x1b[0;90;40m"},          // dark grey
        {0x000F, false, "\x1b[0;97;40m"},          // bright white
        {0x800F, false, "\x1b[0;97;40;4m"},        // underlined
        {0x0010, false, "\x1b[0;30;44m"},          // blue background
        {0x00C0, false, "\x1b[0;30;101m"},         // bright red background
        {0x8476, true, "\x1b[0;33;47;4;53m"},      // the transfer bar
        {0x1407, false, "\x1b[0;37;40m"},          // grid bits alone change no colour
    };
    for (const Row& row : rows) EXPECT_EQ(sgr(row.attribute, row.overline), row.expected) << std::hex << row.attribute;
}

TEST(TerminalRender, CellGlyphs) {
    const ConsoleCell blank;
    // Bit 0x0800 is the left edge, 0x1000 the right and 0x0400 the top. These two cells also stand
    // above others in the rows for the bottom corners.
    const ConsoleCell left_edge = cell_of(" ", 0x0807);
    const ConsoleCell right_edge = cell_of(" ", 0x1007);
    struct Row {
        const char* name;
        ConsoleCell cell;
        ConsoleCell above;
        const char* glyph;
        bool overline;
    };
    // A box's bottom line is stored as the top edge of the row below it, so a corner there can
    // only be told from the cell above: 0x0407 under left_edge is a bottom-left corner, but under
    // a letter with the same edge bit it is a plain line. Bytes that could steer the terminal, or
    // that are not whole UTF-8, become one "?".
    const Row rows[] = {
        {"letter", cell_of("a", 0x0007), blank, "a", false},
        {"utf-8 kept", cell_of("\xc3\xa9", 0x0007), blank, "\xc3\xa9", false},
        {"never written", blank, blank, " ", false},
        {"escape", cell_of("\x1b", 0x0007), blank, "?", false},
        {"bell", cell_of("\x07", 0x0007), blank, "?", false},
        {"newline", cell_of("\n", 0x0007), blank, "?", false},
        {"delete", cell_of("\x7f", 0x0007), blank, "?", false},
        {"stray utf-8 byte", cell_of("\x9b", 0x0007), blank, "?", false},
        {"eight-bit control as utf-8", cell_of("\xc2\x9b", 0x0007), blank, "?", false},
        {"broken sequence", cell_of("\xe2\x28\xa1", 0x0007), blank, "?", false},
        {"letter with its mark", cell_of("e\xcc\x81", 0x0007), blank, "e\xcc\x81", false},
        {"mark alone", cell_of("\xcc\x81", 0x0007), blank, "?", false},
        {"control after a letter", cell_of("e\xc2\x9b", 0x0007), blank, "?", false},
        {"override after a letter", cell_of("e\xe2\x80\xae", 0x0007), blank, "?", false},
        {"top-left corner", cell_of(" ", 0x0C07), blank, "\u250C", false},
        {"top edge", cell_of(" ", 0x0407), blank, "\u2500", false},
        {"top-right corner", cell_of(" ", 0x1407), blank, "\u2510", false},
        {"left edge", left_edge, blank, "\u2502", false},
        {"right edge", right_edge, blank, "\u2502", false},
        {"bottom-left corner", cell_of(" ", 0x0407), left_edge, "\u2514", false},
        {"bottom-right corner", cell_of(" ", 0x0407), right_edge, "\u2518", false},
        {"bottom line under text", cell_of(" ", 0x0407), cell_of("x", 0x0807), "\u2500", false},
        {"blank cell with an edge", [] { ConsoleCell c; c.attribute = 0x0807; return c; }(), blank, "\u2502", false},
        {"bar start keeps its colour", cell_of(" ", 0x8c76), blank, " ", true},
        {"bar middle", cell_of(" ", 0x8476), blank, " ", true},
        {"bar end", cell_of(" ", 0x9476), blank, " ", true},
        {"letter under a top edge", cell_of("k", 0x0407), blank, "k", true},
    };
    for (const Row& row : rows) {
        const Glyph glyph = cell_glyph(row.cell, row.above);
        EXPECT_EQ(std::string(glyph.bytes.data(), glyph.length), row.glyph) << row.name;
        EXPECT_EQ(glyph.overline, row.overline) << row.name;
    }
}

TEST(TerminalRender, RunStartsWithPositionAndChangesColourOnlyWhenNeeded) {
    ConsoleGrid grid;
    grid.column = 3;
    grid.row = 2;
    grid_write(grid, "ab", 2);
    grid.attribute = 0x800F;
    // The literal is split because "\x1bc" would be read as one longer hex number. The stored
    // escape is drawn as "?" and shares its attribute with the "c", so one colour change serves
    // both.
    grid_write(grid, "\x1b" "c", 2);
    EXPECT_EQ(rendered(grid, 2, 3, 4), "\x1b[3;4H\x1b[0;37;40mab\x1b[0;97;40;4m?c");
}

// The character fills columns 0 and 1, so "z" is in column 2 and is placed by "\x1b[1;3H",
// whatever width the terminal gave the character before it.
TEST(TerminalRender, WideCharacterIsFollowedByAnExplicitPosition) {
    ConsoleGrid grid;
    grid_write(grid, "\xe6\x97\xa5z", 4);
    EXPECT_EQ(rendered(grid, 0, 0, 3), "\x1b[1;1H\x1b[0;37;40m\xe6\x97\xa5\x1b[1;3Hz");
}

TEST(TerminalRender, CellsBeyondASmallTerminalAreLeftOut) {
    ConsoleGrid grid;
    // The four letters go to columns 78 to 81; on 80 columns only the first two are drawn. A start
    // at column 80, or row 25 of 24, gives no bytes at all, not even a position.
    grid.column = 78;
    grid_write(grid, "wxyz", 4);
    EXPECT_EQ(rendered(grid, 0, 78, 4, 80, 24), "\x1b[1;79H\x1b[0;37;40mwx");
    EXPECT_EQ(rendered(grid, 25, 0, 4, 80, 24), "");
    EXPECT_EQ(rendered(grid, 0, 80, 4, 80, 24), "");
}

TEST(TerminalRender, WholeScreenFitsTheBufferWithEveryCellStyled) {
    ConsoleGrid grid;
    for (int row = 0; row < kConsoleRows; ++row) {
        grid.row = static_cast<std::int16_t>(row);
        grid.column = 0;
        for (int column = 0; column < kConsoleColumns; ++column) {
            // The background switches between 0x84FF and 0x84EF, so no two characters written in
            // turn share their colours and each needs a new colour sequence, besides its four
            // bytes of text.
            grid.attribute = static_cast<std::uint16_t>(0x84FF - (column & 1) * 0x10);
            grid_write(grid, "\xf0\x9f\x98\x80", 4);
        }
    }
    TerminalBuffer buffer;
    render_screen(buffer, grid, kConsoleColumns, kConsoleRows);
    EXPECT_FALSE(buffer.overflowed);
    // 10 bytes of colour, 4 to clear the screen and the first 3 of a position make 17. The colour
    // comes first because many terminals clear with the current background.
    EXPECT_EQ(std::string(buffer.bytes.data(), 17), "\x1b[0;30;40m\x1b[2J\x1b[1");
}

}  // namespace
}  // namespace bw
