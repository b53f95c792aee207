#include "http/content_disposition.h"

#include "http/field_syntax.h"
#include "http/utf8_text.h"

namespace bw {
namespace {

// The name as it is decoded, refused once it passes the buffer's room.
struct NameWriter {
    DispositionName& name;
    std::size_t length = 0;

    bool put(char c) {
        if (length + 1 >= name.size()) return false;
        name[length++] = c;
        return true;
    }
};

bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The characters an ext-value carries unescaped.
bool is_attr_char(char c) {
    return is_letter_or_digit(c) || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_language_tag(std::string_view text) {
    for (const char c : text) {
        if (!is_letter_or_digit(c) && c != '-') return false;
    }
    return true;
}

// charset'language'value-chars, the value percent-decoded into the writer.
bool decode_ext_value(std::string_view text, NameWriter& writer) {
    const std::size_t charset_end = text.find('\'');
    if (charset_end == std::string_view::npos) return false;
    const std::size_t language_end = text.find('\'', charset_end + 1);
    if (language_end == std::string_view::npos) return false;
    if (!equal_ignoring_case(text.substr(0, charset_end), "UTF-8")) return false;
    if (!is_language_tag(text.substr(charset_end + 1, language_end - charset_end - 1))) return false;
    for (std::size_t at = language_end + 1; at < text.size(); ++at) {
        char c = text[at];
        if (c == '%') {
            if (at + 2 >= text.size() || hex_value(text[at + 1]) < 0 || hex_value(text[at + 2]) < 0) return false;
            c = static_cast<char>(hex_value(text[at + 1]) * 16 + hex_value(text[at + 2]));
            at += 2;
        } else if (!is_attr_char(c)) {
            return false;
        }
        if (!writer.put(c)) return false;
    }
    return true;
}

// A token as it stands, or a quoted string without its quotes and escapes.
bool decode_plain_value(std::string_view text, NameWriter& writer) {
    const bool quoted = text[0] == '"';
    const std::string_view inner = quoted ? text.substr(1, text.size() - 2) : text;
    for (std::size_t at = 0; at < inner.size(); ++at) {
        if (quoted && inner[at] == '\\') ++at;
        if (!writer.put(inner[at])) return false;
    }
    return true;
}

// A parameter value: a token or a quoted string; its length, or 0.
std::size_t value_length(std::string_view text) {
    if (!text.empty() && text[0] == '"') return quoted_string_length(text);
    return token_length(text);
}

struct NameParameters {
    std::string_view plain;  // the value of filename, as it stands
    std::string_view ext;    // the value of filename*
};

// The disposition type and every parameter, keeping the two name values.
bool read_parameters(std::string_view text, NameParameters& found) {
    const std::string_view type = text.substr(0, token_length(text));
    if (!equal_ignoring_case(type, "attachment") && !equal_ignoring_case(type, "inline")) return false;
    for (std::size_t at = skip_whitespace(text, type.size()); at < text.size(); at = skip_whitespace(text, at)) {
        if (text[at] != ';') return false;
        at = skip_whitespace(text, at + 1);
        const std::string_view name = text.substr(at, token_length(text.substr(at)));
        if (name.empty()) return false;
        at = skip_whitespace(text, at + name.size());
        if (at == text.size() || text[at] != '=') return false;
        at = skip_whitespace(text, at + 1);
        const std::string_view value = text.substr(at, value_length(text.substr(at)));
        if (value.empty()) return false;
        at += value.size();
        std::string_view* kept = nullptr;
        if (equal_ignoring_case(name, "filename")) kept = &found.plain;
        if (equal_ignoring_case(name, "filename*")) kept = &found.ext;
        if (kept == nullptr) continue;
        if (!kept->empty()) return false;  // a second filename: which one is meant?
        *kept = value;
    }
    return true;
}

}  // namespace

int read_disposition_name(std::string_view value, DispositionName& name) {
    name.fill('\0');
    NameParameters found;
    if (!read_parameters(trim_whitespace(value), found)) return kDispositionMalformed;
    if (found.plain.empty() && found.ext.empty()) return kDispositionNoName;
    NameWriter writer{name};
    const bool decoded =
        found.ext.empty() ? decode_plain_value(found.plain, writer) : decode_ext_value(found.ext, writer);
    const std::string_view text(name.data(), writer.length);
    // A zero byte would end the name early for every later reader of it.
    if (!decoded || !is_utf8(text) || text.find('\0') != std::string_view::npos) {
        name.fill('\0');
        return kDispositionMalformed;
    }
    return text.empty() ? kDispositionNoName : 0;
}

}  // namespace bw
