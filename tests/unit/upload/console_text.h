#pragma once
// Reading back what was drawn on the offscreen console.

#include <string>

#include "platform/console.h"
#include "platform/fs.h"

namespace bw {

// The text of count cells from (column, row); a cell never written reads as a space.
inline std::string console_text(int column, int row, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const ConsoleCell cell = console_cell(column + i, row);
        if (cell.length == 0) {
            text += ' ';
        } else {
            text.append(cell.text.data(), cell.length);
        }
    }
    return text;
}

// The file line's label: the folder, then the separator paths are shown with.
inline std::string file_label() { return std::string("File: Downloads") + path_separator_shown(); }

// Columns from column on whose cells carry the attribute, stopping at the first that does not.
inline int cells_with_attribute(int column, int row, std::uint16_t attribute) {
    int count = 0;
    while (count < kConsoleColumns && console_cell(column + count, row).attribute == attribute) ++count;
    return count;
}

}  // namespace bw
