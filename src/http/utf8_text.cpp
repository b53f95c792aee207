/*
 * Walks the text sequence by sequence, taking ASCII bytes directly, and fails at the first
 * position without a valid sequence; empty text passes.
 */
#include "http/utf8_text.h"

#include <cstddef>

#include "platform/utf8.h"

namespace bw {

bool is_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
        const std::size_t length = bytes[0] < 0x80 ? 1 : utf8_sequence_length(bytes, text.size() - at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace bw
