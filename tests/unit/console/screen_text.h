#pragma once
// Reading the offscreen console back as text, for the console tests.
#include <string>

#include "platform/console.h"

namespace bw {

// The bytes of count cells from (column, row); a blank cell (never written,
// or holding a zero byte) reads as '_' so that it stays apart from a space.
inline std::string screen_text(int column, int row, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const ConsoleCell cell = console_cell(column + i, row);
        if (cell.length == 0) {
            text += '_';
        } else {
            text.append(cell.text.data(), cell.length);
        }
    }
    return text;
}

}  // namespace bw
