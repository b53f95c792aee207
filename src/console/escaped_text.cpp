/*
 * Copies text piece by piece into a buffer limited both in bytes and in screen cells, replacing
 * what a terminal might act on with visible escapes. utf8_sequence decides whether bytes form a
 * character, hides_or_reorders whether that character may be shown as it is, and the put lambda
 * alone adds to the output and both running totals.
 */
#include "console/escaped_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/text_width.h"

namespace bw {
namespace {

// The length of the well-formed UTF-8 sequence at text[at] and its code
// point, or 0 when the bytes there are no such sequence.
std::size_t utf8_sequence(std::string_view text, std::size_t at, std::uint32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    // C0 and C1 could only start overlong forms, and F5 upwards would pass 0x10FFFF, so neither
    // counts as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07u, minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3Fu);
    }
    // The minimum rejects overlong forms: E0 80 AF decodes to 0x2F, below 0x800. Surrogates are no
    // characters in UTF-8 either.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Each code listed here fits four hex digits, which the caller relies on when it counts its escape
// as exactly six bytes.
bool hides_or_reorders(std::uint32_t code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x061C || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x2069) || code == 0xFEFF;
}

}  // namespace

int escape_for_screen(std::string_view text, int cells, char* out, std::size_t capacity) {
    if (capacity == 0) return 0;
    std::size_t length = 0;
    int used = 0;
    // Each piece is one character or one escape: whole, or not at all.
    const auto put = [&](const char* piece, std::size_t size, int width) {
        // Using >= keeps one byte free for the terminating zero.
        if (used + width > cells || length + size >= capacity) return false;
        std::memcpy(out + length, piece, size);
        length += size;
        used += width;
        return true;
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        char escape[12] = {};
        bool fits = true;
        std::size_t taken = 1;
        if (byte == '\\' || byte == '"') {
            escape[0] = '\\';
            escape[1] = static_cast<char>(byte);
            fits = put(escape, 2, 2);
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            fits = put(escape, 4, 4);
        } else if (byte < 0x80) {
            fits = put(text.data() + at, 1, 1);
        } else {
            std::uint32_t code = 0;
            const std::size_t sequence = utf8_sequence(text, at, code);
            if (sequence == 0) {
                // Just the one bad byte is consumed, so a valid character right after it survives:
                // E2 41 becomes "\xE2A".
                std::snprintf(escape, sizeof escape, "\\x%02X", byte);
                fits = put(escape, 4, 4);
            } else if (hides_or_reorders(code)) {
                std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
                fits = put(escape, 6, 6);
                taken = sequence;
            } else {
                fits = put(text.data() + at, sequence, codepoint_cells(code));
                taken = sequence;
            }
        }
        // Stops at the first piece that does not fit; a later, narrower one is not tried, so the
        // output always stands for an unbroken start of the text.
        if (!fits) break;
        at += taken;
    }
    out[length] = '\0';
    return used;
}

}  // namespace bw
