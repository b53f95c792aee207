#pragma once
// Text that came from outside (a file name as a device sent it, a folder a
// config file names), made safe to put on the screen: what a terminal would
// act on or what hides or reorders text is shown as an escape instead.

#include <cstddef>
#include <string_view>

namespace bw {

// Copies text into out (zero-terminated, at most capacity - 1 bytes) within
// cells screen cells, a character taking the cells it is drawn in: control bytes and bytes that
// are no UTF-8 as "\xNN", the C1 controls and the characters that hide or
// reorder text (zero-width, direction marks and overrides, line and
// paragraph separators, the byte-order mark) as "\uNNNN", a backslash as
// "\\" and a double quote as "\"". The text is cut between characters and
// never inside an escape. Returns the cells used.
int escape_for_screen(std::string_view text, int cells, char* out, std::size_t capacity);

}  // namespace bw
