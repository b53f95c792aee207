/*
 * Writes the name twice in one header value, judging it byte by byte each time, so UTF-8 is
 * neither checked nor needed.
 */
#include "http/attachment_name.h"

namespace bw {
namespace {

// The characters an ext-value may carry as they are.
bool is_attr_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

void format_attachment_disposition(std::string_view name, std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    value.assign("attachment; filename=\"");
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A character of three UTF-8 bytes becomes three underscores. Replacing control bytes also
        // keeps a line break in the name from ending the header line.
        value.push_back(byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\' ? '_' : c);
    }
    value.append("\"; filename*=UTF-8''");
    for (const char c : name) {
        if (is_attr_char(c)) {
            value.push_back(c);
            continue;
        }
        // A char may be signed, and a negative one would give a negative index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        value.push_back('%');
        value.push_back(kHex[byte >> 4]);
        value.push_back(kHex[byte & 0x0F]);
    }
}

}  // namespace bw
