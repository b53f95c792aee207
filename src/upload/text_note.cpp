/*
 * Finds one field in a form body and decodes it into the caller's fixed buffer; two helpers build
 * a file name from a time and cut a text down to its first line. decode_text_field splits the body
 * at '&', unescapes the field byte by byte and checks the result as UTF-8 last. After a non-zero
 * result the buffer may hold part of a text, so length and text mean nothing then.
 */
#include "upload/text_note.h"

#include <cstdio>

#include "http/utf8_text.h"

namespace bw {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Bit 0x20 folds capitals onto small letters: 'C' (0x43) becomes 'c' (0x63) and gives 12.
    const char lower = static_cast<char>(c | 0x20);
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

}  // namespace

int decode_text_field(std::string_view body, TextBytes& text, std::size_t& length) {
    length = 0;
    constexpr std::string_view kName = "text=";
    std::string_view field;
    bool found = false;
    for (std::size_t begin = 0; begin <= body.size();) {
        std::size_t end = body.find('&', begin);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(begin, end - begin);
        if (pair.starts_with(kName)) {
            if (found) return kTextMalformed;
            field = pair.substr(kName.size());
            found = true;
        }
        begin = end + 1;
    }
    if (!found) return kTextMalformed;
    for (std::size_t i = 0; i < field.size(); ++i) {
        char byte = field[i];
        if (byte == '+') {
            byte = ' ';
        } else if (byte == '%') {
            if (i + 2 >= field.size()) return kTextMalformed;
            const int high = hex_value(field[i + 1]);
            const int low = hex_value(field[i + 2]);
            if (high < 0 || low < 0) return kTextMalformed;
            byte = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Asked only when one more byte is due, so a text that fills the buffer exactly still
        // passes.
        if (length == text.size()) return kTextTooLong;
        text[length++] = byte;
    }
    // Checked after decoding because one character may span escapes, as %C3%A9 does.
    if (!is_utf8(std::string_view(text.data(), length))) return kTextMalformed;
    return 0;
}

void text_file_name(const CivilTime& time, FileName& name) {
    name.fill('\0');
    std::snprintf(name.data(), name.size(), "Text %04d-%02d-%02d %02d.%02d.txt", time.year, time.month, time.day,
                  time.hour, time.minute);
}

std::string_view first_line(std::string_view text) {
    const std::size_t end = text.find_first_of("\r\n");
    return end == std::string_view::npos ? text : text.substr(0, end);
}

}  // namespace bw
