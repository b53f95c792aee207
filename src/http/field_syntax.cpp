/*
 * Scans header field text without allocating: the functions return lengths, positions or views
 * into the caller's text. The length functions measure from the start of the text and give 0 when
 * nothing suitable stands there.
 */
#include "http/field_syntax.h"

namespace bw {
namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_whitespace(char c) { return c == ' ' || c == '\t'; }

// Tab, space, the visible characters and the bytes above DEL (taken as they
// come: a UTF-8 name arrives that way from browsers).
bool is_quotable(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the 0x20 test without
    // this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::size_t token_length(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && is_token_char(text[length])) ++length;
    return length;
}

std::size_t skip_whitespace(std::string_view text, std::size_t at) {
    while (at < text.size() && is_whitespace(text[at])) ++at;
    return at;
}

std::string_view trim_whitespace(std::string_view text) {
    const std::size_t first = skip_whitespace(text, 0);
    // Stopping at first makes an all-blank text come out empty.
    std::size_t end = text.size();
    while (end > first && is_whitespace(text[end - 1])) --end;
    return text.substr(first, end - first);
}

std::size_t quoted_string_length(std::string_view text) {
    if (text.empty() || text[0] != '"') return 0;
    for (std::size_t at = 1; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') return at + 1;
        if (c == '\\') {
            // Stepping over the backslash keeps an escaped quote from closing the string: "a\"b"
            // gives 6. The escaped character still has to pass is_quotable below.
            ++at;
            if (at == text.size()) return 0;
        }
        if (!is_quotable(text[at])) return 0;
    }
    return 0;
}

}  // namespace bw
