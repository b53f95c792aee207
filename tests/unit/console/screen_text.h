#pragma once
// Reading the offscreen console back as text, and addresses to show on it,
// for the console tests.
#include <cstdint>
#include <cstring>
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

// An IPv4 address in network byte order from its four dotted parts.
inline std::uint32_t address_of(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    const unsigned char bytes[4] = {a, b, c, d};
    std::uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

}  // namespace bw
