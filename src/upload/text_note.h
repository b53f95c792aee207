#pragma once
// Text sent from the page's "Send text" box: a form body with one field,
// "text", stored as a UTF-8 .txt file in Downloads named for when it came.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "upload/part_header.h"

namespace bw {

// The text itself, after decoding.
inline constexpr std::size_t kTextBytesMax = 64 * 1024;
// Its form body: every byte may come as "%XX", with room for the field's name
// and the form's other fields.
inline constexpr std::size_t kTextBodyMax = 3 * kTextBytesMax + 256;

using TextBytes = std::array<char, kTextBytesMax>;

enum TextResult : int {
    kTextTooLong = 1,   // more than kTextBytesMax bytes (413)
    kTextMalformed = 2, // no "text" field, a broken escape, or no UTF-8 (400)
};

// Decodes the field "text" of an application/x-www-form-urlencoded body ("+"
// a space, "%XX" a byte) into text. 0 with length set, or a TextResult.
int decode_text_field(std::string_view body, TextBytes& text, std::size_t& length);

// "Text 2026-12-15 22.10.txt" for the local time given.
void text_file_name(const CivilTime& time, FileName& name);

// The text up to its first line end, for the screen.
std::string_view first_line(std::string_view text);

}  // namespace bw
