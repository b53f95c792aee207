#include "platform/win32/console_glyph.h"

#include "platform/common/console_grid.h"

namespace bw {

namespace {

constexpr wchar_t kPlaceholder = L'?';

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

}  // namespace bw
