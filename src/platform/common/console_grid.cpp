#include "platform/common/console_grid.h"

namespace bw {

namespace {

bool inside(int column, int row) {
    return column >= 0 && column < kConsoleColumns && row >= 0 && row < kConsoleRows;
}

}  // namespace

GridSpan grid_write(ConsoleGrid& grid, const char* bytes, std::size_t count) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    const int row = grid.row;
    const int start = grid.column;
    int column = start;
    std::size_t at = 0;
    while (at < count && column < kConsoleColumns) {
        std::size_t length = utf8_sequence_length(data + at, count - at);
        if (length == 0) length = 1;
        if (inside(column, row)) {
            ConsoleCell& cell = grid.cells[static_cast<std::size_t>(row * kConsoleColumns + column)];
            cell = ConsoleCell{};
            cell.attribute = grid.attribute;
            if (data[at] != 0) {  // a zero byte leaves the cell blank
                for (std::size_t i = 0; i < length; ++i) cell.text[i] = static_cast<char>(data[at + i]);
                cell.length = static_cast<std::uint8_t>(length);
            }
        }
        at += length;
        ++column;
    }
    grid.column = static_cast<std::int16_t>(column);

    GridSpan span;
    span.row = row;
    if (row < 0 || row >= kConsoleRows) return span;
    span.first_column = start < 0 ? 0 : start;
    span.count = column > span.first_column ? column - span.first_column : 0;
    return span;
}

ConsoleCell grid_cell(const ConsoleGrid& grid, int column, int row) {
    if (!inside(column, row)) return ConsoleCell{};
    return grid.cells[static_cast<std::size_t>(row * kConsoleColumns + column)];
}

}  // namespace bw
