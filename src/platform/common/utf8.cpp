/*
 * Checks whether the bytes start with a well-formed multi-byte UTF-8 character and gives its
 * length, 2 to 4. ASCII gives 0 just as malformed or cut-off input does, so callers must tell them
 * apart.
 */
#include "platform/utf8.h"

namespace bw {

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::size_t utf8_sequence_length(const unsigned char* bytes, std::size_t count) {
    if (count == 0) return 0;
    const unsigned char lead = bytes[0];
    std::size_t length = 0;
    unsigned char low = 0x80;   // allowed range of the second byte
    unsigned char high = 0xBF;  // (rules out overlong forms, surrogates, > U+10FFFF)
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 9F BF would spell 0x7FF, which fits in two bytes.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads of the later bytes, which could otherwise run past count.
    if (count < length) return 0;
    if (bytes[1] < low || bytes[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!continuation(bytes[i])) return 0;
    }
    return length;
}

}  // namespace bw
