/*
 * Turns the resumable-upload lines of a request's header table into typed values, and recognises
 * the media type of an append. The three field names are first checked for repeats; then each
 * value is parsed on its own, so an unusable one does not spoil the other two. The media type
 * check compares the fixed name and then walks the parameters up to the end of the text.
 */
#include "http/upload_fields.h"

#include <cstddef>

#include "http/field_syntax.h"
#include "http/structured_item.h"

namespace bw {
namespace {

constexpr std::string_view kUploadComplete = "Upload-Complete";
constexpr std::string_view kUploadOffset = "Upload-Offset";
constexpr std::string_view kUploadLength = "Upload-Length";

std::string_view value_of(const HeaderTable& headers, std::string_view name) {
    const int index = find_header(headers, name);
    // The view is built from a character pointer, so it ends at the value's first zero byte.
    return index < 0 ? std::string_view() : std::string_view(headers[static_cast<std::size_t>(index)].value.data());
}

// An absent field reads as an empty value, which is no Item either: both
// leave present false.
void read_size(const HeaderTable& headers, std::string_view name, bool& present, std::uint64_t& size) {
    std::int64_t number = 0;
    // Leaving here on a negative number keeps size untouched and the cast below from wrapping.
    if (read_integer_item(value_of(headers, name), number) != 0 || number < 0) return;
    present = true;
    size = static_cast<std::uint64_t>(number);
}

// Media type parameters behind the subtype: each ";" with optional
// whitespace around it, then nothing, or a token name, "=" and a token or a
// quoted string.
bool media_parameters_to_end(std::string_view text, std::size_t at) {
    for (at = skip_whitespace(text, at); at < text.size(); at = skip_whitespace(text, at)) {
        if (text[at] != ';') return false;
        at = skip_whitespace(text, at + 1);
        // Empty parameters pass: in "; ;a=b" the next round finds the second ";", and a trailing
        // ";" ends the loop.
        if (at == text.size() || text[at] == ';') continue;
        const std::size_t name = token_length(text.substr(at));
        // The "=" must follow the name directly, so "a =b" is refused; the size is tested before
        // the character is read.
        if (name == 0 || at + name == text.size() || text[at + name] != '=') return false;
        at += name + 1;
        // After "a=" at may be the end of the text, hence the size test before looking for a
        // quote.
        const std::size_t value = at < text.size() && text[at] == '"' ? quoted_string_length(text.substr(at))
                                                                       : token_length(text.substr(at));
        if (value == 0) return false;
        at += value;
    }
    return true;
}

}  // namespace

int read_upload_fields(const HeaderTable& headers, UploadFields& fields) {
    fields = UploadFields{};
    // All names are counted before any value is parsed, so a repeat leaves fields at the defaults
    // just set.
    for (const std::string_view name : {kUploadComplete, kUploadOffset, kUploadLength}) {
        if (count_headers(headers, name) > 1) return kUploadFieldRepeated;
    }
    fields.has_complete = read_boolean_item(value_of(headers, kUploadComplete), fields.complete) == 0;
    read_size(headers, kUploadOffset, fields.has_offset, fields.offset);
    read_size(headers, kUploadLength, fields.has_length, fields.length);
    return 0;
}

bool is_partial_upload_type(std::string_view content_type) {
    constexpr std::string_view kPartialUpload = "application/partial-upload";
    const std::string_view text = trim_whitespace(content_type);
    if (text.size() < kPartialUpload.size()) return false;
    if (!equal_ignoring_case(text.substr(0, kPartialUpload.size()), kPartialUpload)) return false;
    // "application/partial-uploads" is another type.
    if (kPartialUpload.size() < text.size() && is_token_char(text[kPartialUpload.size()])) return false;
    return media_parameters_to_end(text, kPartialUpload.size());
}

}  // namespace bw
