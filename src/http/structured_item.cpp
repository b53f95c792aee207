/*
 * Checks one item in a single pass from left to right and hands out its value when it is an
 * integer or a boolean. The take functions share the position at: it stands on the first character
 * of their part when they start and just behind the part when they succeed. After a failure the
 * position means nothing, and the whole value is refused. The public readers write their output
 * only on success, so a caller can set a default beforehand.
 */
#include "http/structured_item.h"

#include <array>
#include <cstddef>

#include "http/field_syntax.h"
#include "http/utf8_text.h"

namespace bw {
namespace {

enum BareItemKind : int {
    kBareItemInvalid = 0,
    kBareItemInteger,
    kBareItemDecimal,
    kBareItemOther,  // string, token, byte sequence, date, display string
    kBareItemBoolean,
};

// integer counts only with kBareItemInteger and boolean only with kBareItemBoolean; other kinds
// are checked and their value dropped. A fresh item is invalid, so returning it early reports a
// failure.
struct BareItem {
    BareItemKind kind = kBareItemInvalid;
    std::int64_t integer = 0;
    bool boolean = false;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_lower_letter(c) || (c >= 'A' && c <= 'Z'); }
bool is_lower_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }
// Holds only for characters that is_lower_hex accepts: 'f' gives 15.
int hex_value(char c) { return is_digit(c) ? c - '0' : c - 'a' + 10; }

bool is_base64_char(char c) { return is_letter(c) || is_digit(c) || c == '+' || c == '/' || c == '='; }

// An integer of up to 15 digits, or a decimal of up to 12 digits, a point
// and 1 to 3 digits; either with a leading "-".
BareItem take_number(std::string_view text, std::size_t& at) {
    BareItem item;
    bool negative = false;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    // At least one digit must follow the sign, so "-" and "-.5" are refused.
    if (at >= text.size() || !is_digit(text[at])) return item;
    std::size_t digits = 0;
    std::int64_t magnitude = 0;
    while (at < text.size() && is_digit(text[at])) {
        // Counting before adding refuses the sixteenth digit, so magnitude stays at or below
        // 999999999999999 and neither it nor its negation can overflow 64 bits.
        if (++digits > 15) return item;
        magnitude = magnitude * 10 + (text[at] - '0');
        ++at;
    }
    if (at < text.size() && text[at] == '.') {
        // Thirteen digits are a valid integer but too many before a point: "1234567890123" passes
        // and "1234567890123.5" does not.
        if (digits > 12) return item;
        ++at;
        std::size_t fraction = 0;
        while (at < text.size() && is_digit(text[at])) {
            if (++fraction > 3) return item;
            ++at;
        }
        if (fraction == 0) return item;
        item.kind = kBareItemDecimal;
        return item;
    }
    item.kind = kBareItemInteger;
    item.integer = negative ? -magnitude : magnitude;
    return item;
}

// Visible ASCII and space; a backslash escapes only a quote or a backslash.
bool take_string(std::string_view text, std::size_t& at) {
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c == '\\') {
            ++at;
            // The loop's own step then passes the escaped character, so an escaped quote does not
            // end the string. A backslash as the last character is refused.
            if (at == text.size() || (text[at] != '"' && text[at] != '\\')) return false;
        } else if (c < 0x20 || c > 0x7e) {
            return false;
        }
    }
    return false;
}

bool take_token(std::string_view text, std::size_t& at) {
    ++at;  // a letter or "*", checked by the caller
    while (at < text.size() && (is_token_char(text[at]) || text[at] == ':' || text[at] == '/')) ++at;
    return true;
}

bool take_byte_sequence(std::string_view text, std::size_t& at) {
    // The content is checked character by character and not decoded, as no reader hands it out.
    // "::" is an empty sequence and is taken.
    for (++at; at < text.size(); ++at) {
        if (text[at] == ':') {
            ++at;
            return true;
        }
        if (!is_base64_char(text[at])) return false;
    }
    return false;
}

// %"..." with lower-case %xx escapes, which must decode to UTF-8. A header
// value holds at most 255 characters, so the decoded text of any that
// arrives fits the buffer; a longer one is refused.
bool take_display_string(std::string_view text, std::size_t& at) {
    if (at + 1 >= text.size() || text[at + 1] != '"') return false;
    std::array<char, 256> decoded{};
    std::size_t length = 0;
    for (at += 2; at < text.size(); ++at) {
        const char c = text[at];
        // A byte outside ASCII fails on either kind of char: negative when signed, above 0x7e when
        // unsigned.
        if (c < 0x20 || c > 0x7e) return false;
        if (c == '"') {
            ++at;
            // The check waits for the whole text because one character may span several escapes:
            // "%c3%a9" gives the bytes 0xc3 and 0xa9, which are valid only together.
            return is_utf8(std::string_view(decoded.data(), length));
        }
        // Comes after the test for the closing quote, so a text of exactly 256 decoded bytes is
        // still accepted.
        if (length == decoded.size()) return false;
        if (c == '%') {
            if (at + 2 >= text.size() || !is_lower_hex(text[at + 1]) || !is_lower_hex(text[at + 2])) return false;
            decoded[length++] = static_cast<char>(hex_value(text[at + 1]) * 16 + hex_value(text[at + 2]));
            // With the loop's own step this passes all three characters of the escape.
            at += 2;
        } else {
            decoded[length++] = c;
        }
    }
    return false;
}

BareItem take_bare_item(std::string_view text, std::size_t& at) {
    BareItem item;
    if (at >= text.size()) return item;
    const char first = text[at];
    if (first == '-' || is_digit(first)) return take_number(text, at);
    if (first == '?') {
        if (at + 1 < text.size() && (text[at + 1] == '0' || text[at + 1] == '1')) {
            item.kind = kBareItemBoolean;
            item.boolean = text[at + 1] == '1';
            at += 2;
        }
        return item;
    }
    if (first == '@') {
        ++at;
        // A date is "@" and an integer; "@1.5" stays invalid because take_number reports a
        // decimal.
        if (take_number(text, at).kind == kBareItemInteger) item.kind = kBareItemOther;
        return item;
    }
    // first is a copy, so moving the position cannot make a later test match, and at most one of
    // the four functions runs. Any other first character leaves the item invalid.
    bool taken = false;
    if (first == '"') taken = take_string(text, at);
    if (first == '*' || is_letter(first)) taken = take_token(text, at);
    if (first == ':') taken = take_byte_sequence(text, at);
    if (first == '%') taken = take_display_string(text, at);
    if (taken) item.kind = kBareItemOther;
    return item;
}

// A key starts with a lower-case letter or "*" and goes on with lower-case
// letters, digits, "_", "-", "." and "*".
bool take_key(std::string_view text, std::size_t& at) {
    if (at >= text.size() || !(is_lower_letter(text[at]) || text[at] == '*')) return false;
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (!(is_lower_letter(c) || is_digit(c) || c == '_' || c == '-' || c == '.' || c == '*')) break;
    }
    return true;
}

// Parameters up to the end of text: each ";", any spaces, a key and perhaps
// "=" and a bare item.
bool parameters_to_end(std::string_view text, std::size_t at) {
    // Nothing left is a success. In ";a;b=?0" the key a has no value and b has a boolean. A lone
    // ";" fails for want of a key, and " ;a" fails because a space may follow the semicolon but
    // not precede it.
    while (at < text.size()) {
        if (text[at] != ';') return false;
        ++at;
        while (at < text.size() && text[at] == ' ') ++at;
        if (!take_key(text, at)) return false;
        if (at < text.size() && text[at] == '=') {
            ++at;
            if (take_bare_item(text, at).kind == kBareItemInvalid) return false;
        }
    }
    return true;
}

BareItem read_item(std::string_view value) {
    const std::string_view text = trim_whitespace(value);
    std::size_t at = 0;
    const BareItem item = take_bare_item(text, at);
    // A good beginning is not enough: "12abc" yields the integer 12, then fails because "a" is not
    // a semicolon.
    if (item.kind == kBareItemInvalid || !parameters_to_end(text, at)) return BareItem{};
    return item;
}

}  // namespace

int read_integer_item(std::string_view value, std::int64_t& number) {
    const BareItem item = read_item(value);
    if (item.kind != kBareItemInteger) return -1;
    number = item.integer;
    return 0;
}

int read_boolean_item(std::string_view value, bool& flag) {
    const BareItem item = read_item(value);
    if (item.kind != kBareItemBoolean) return -1;
    flag = item.boolean;
    return 0;
}

}  // namespace bw
