#include "platform/common/console_grid.h"

#include "platform/text_width.h"

namespace bw {

namespace {

bool inside(int column, int row) {
    return column >= 0 && column < kConsoleColumns && row >= 0 && row < kConsoleRows;
}

ConsoleCell& cell_at(ConsoleGrid& grid, int column, int row) {
    return grid.cells[static_cast<std::size_t>(row * kConsoleColumns + column)];
}

// The cells of one write, and the neighbours it had to blank.
struct Touched {
    int first = kConsoleColumns;
    int last = -1;
    void add(int column) {
        if (column < first) first = column;
        if (column > last) last = column;
    }
};

// A wide character half overwritten leaves neither half: the other one
// becomes blank, so no cell shows a piece of a character.
void blank_broken_neighbours(ConsoleGrid& grid, int column, int row, int cells, Touched& touched) {
    if (cell_at(grid, column, row).continuation && column > 0) {
        const std::uint16_t attribute = cell_at(grid, column - 1, row).attribute;
        cell_at(grid, column - 1, row) = ConsoleCell{};
        cell_at(grid, column - 1, row).attribute = attribute;
        touched.add(column - 1);
    }
    const int after = column + cells;
    if (after < kConsoleColumns && cell_at(grid, after, row).continuation) {
        const std::uint16_t attribute = cell_at(grid, after, row).attribute;
        cell_at(grid, after, row) = ConsoleCell{};
        cell_at(grid, after, row).attribute = attribute;
        touched.add(after);
    }
}

bool append_to_cell(ConsoleCell& cell, const unsigned char* bytes, std::size_t length) {
    if (cell.length == 0 || cell.length + length > cell.text.size()) return false;
    for (std::size_t i = 0; i < length; ++i) cell.text[cell.length + i] = static_cast<char>(bytes[i]);
    cell.length = static_cast<std::uint8_t>(cell.length + length);
    return true;
}

}  // namespace

GridSpan grid_write(ConsoleGrid& grid, const char* bytes, std::size_t count) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    const int row = grid.row;
    int column = grid.column;
    Touched touched;
    std::size_t at = 0;
    int last_cell = -1;  // the cell this write filled last, which marks may join
    char32_t previous = 0;
    while (at < count && column < kConsoleColumns) {
        char32_t code = 0;
        const std::size_t length = utf8_decode(data + at, count - at, &code);
        const bool joins = previous == kZeroWidthJoiner || codepoint_cells(code) == 0;
        if (joins && last_cell >= 0) {
            // A mark with no room left in its cell is dropped; its character stays.
            append_to_cell(cell_at(grid, last_cell, row), data + at, length);
            at += length;
            previous = code;
            continue;
        }
        // A zero byte leaves the cell blank; a lone mark takes a cell of its own.
        const int cells = code == 0 ? 1 : (joins ? 1 : codepoint_cells(code));
        if (column + cells > kConsoleColumns) break;  // a wide character is never split
        if (inside(column, row)) {
            blank_broken_neighbours(grid, column, row, cells, touched);
            ConsoleCell& cell = cell_at(grid, column, row);
            cell = ConsoleCell{};
            cell.attribute = grid.attribute;
            if (data[at] != 0) {
                for (std::size_t i = 0; i < length; ++i) cell.text[i] = static_cast<char>(data[at + i]);
                cell.length = static_cast<std::uint8_t>(length);
                last_cell = column;
            } else {
                last_cell = -1;
            }
            touched.add(column);
            if (cells == 2) {
                ConsoleCell& second = cell_at(grid, column + 1, row);
                second = ConsoleCell{};
                second.attribute = grid.attribute;
                second.continuation = true;
                touched.add(column + 1);
            }
        } else {
            last_cell = -1;
        }
        at += length;
        column += cells;
        previous = code;
    }
    grid.column = static_cast<std::int16_t>(column);

    GridSpan span;
    span.row = row;
    if (row < 0 || row >= kConsoleRows || touched.last < 0) return span;
    span.first_column = touched.first;
    span.count = touched.last - touched.first + 1;
    return span;
}

ConsoleCell grid_cell(const ConsoleGrid& grid, int column, int row) {
    if (!inside(column, row)) return ConsoleCell{};
    return grid.cells[static_cast<std::size_t>(row * kConsoleColumns + column)];
}

}  // namespace bw
