/*
 * Rewrites a text so that its invisible or reordering characters appear as numbers. The loop takes
 * one UTF-8 sequence at a time, decodes it to a code point and asks shown_by_number whether to
 * write the number or copy the bytes.
 */
#include "http/visible_text.h"

#include <cstdio>

#include "platform/utf8.h"

namespace bw {

bool shown_by_number(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x2069) || code == 0xFEFF;
}

void make_marks_visible(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    // The longest entry is a four-digit one such as "<U+FEFF>", 8 characters and a zero.
    char number[16] = {};
    for (std::size_t at = 0; at < text.size();) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data() + at);
        if (bytes[0] >= 0x80) {
            const std::size_t length = utf8_sequence_length(bytes, text.size() - at);
            if (length == 0) {
                std::snprintf(number, sizeof number, "<0x%02X>", bytes[0]);
                out += number;
                // Only one byte is skipped, so a valid sequence starting right behind a stray byte
                // is still found.
                ++at;
                continue;
            }
            // The mask strips the length bits of the first byte: for E2 80 AE, length 3, 0xFF >> 4
            // leaves 2, and the two following bytes add six bits each, giving U+202E.
            char32_t code = bytes[0] & (0xFFu >> (length + 1));
            for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (bytes[i] & 0x3Fu);
            if (shown_by_number(code)) {
                std::snprintf(number, sizeof number, "<U+%04X>", static_cast<unsigned>(code));
                out += number;
            } else {
                out.append(text.substr(at, length));
            }
            at += length;
            continue;
        }
        if (shown_by_number(bytes[0])) {
            std::snprintf(number, sizeof number, "<U+%04X>", static_cast<unsigned>(bytes[0]));
            out += number;
        } else {
            out += static_cast<char>(bytes[0]);
        }
        ++at;
    }
}

}  // namespace bw
