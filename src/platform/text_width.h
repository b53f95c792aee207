#pragma once
// How many console cells a character takes, and how text is cut to a width.
// One rule for the grid, both backends and the core's own cutting, so what is
// counted is what is drawn.

#include <cstddef>
#include <string_view>

namespace bw {

// The cells a code point takes: 2 for East Asian wide and fullwidth
// characters and emoji shown as pictures, 0 for what joins the character
// before it (combining marks, zero-width joiner and spaces, variation
// selectors, emoji modifiers), 1 for the rest. A control character takes one
// cell, where it is shown as a placeholder.
int codepoint_cells(char32_t code);

// Characters that must never reach a terminal as they are: C0 and C1
// controls, DEL, and the marks that reorder or break lines of text.
bool is_control_codepoint(char32_t code);

// The code point of the UTF-8 sequence at the start of bytes and its length;
// a byte that starts no valid sequence is taken alone as U+FFFD.
std::size_t utf8_decode(const unsigned char* bytes, std::size_t count, char32_t* code);

// The code point after which the next one joins the same cell whatever its
// width (the zero-width joiner of emoji sequences).
inline constexpr char32_t kZeroWidthJoiner = 0x200D;

// The number of bytes of text that fill at most columns cells, never ending
// inside a character or between a character and the marks that join it.
std::size_t bytes_within_cells(std::string_view text, int columns);

// The cells the whole text takes.
int text_cells(std::string_view text);

}  // namespace bw
