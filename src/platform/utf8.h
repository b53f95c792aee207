#pragma once
// The UTF-8 sequence rule, one for the console's cells and for the names and
// texts the protocol readers take in.

#include <cstddef>

namespace bw {

// The length of the valid UTF-8 sequence at the start of bytes (2 to 4), or 0
// when the bytes do not start one (ASCII, a stray byte, a cut or overlong
// sequence, a surrogate or a code point past U+10FFFF).
std::size_t utf8_sequence_length(const unsigned char* bytes, std::size_t count);

}  // namespace bw
