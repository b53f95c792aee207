/*
 * Splits a request's first line and its header lines into zero-terminated fixed arrays, under two
 * separate rule sets. The plain functions have scan_plain_line find a whole line and then cut it
 * at spaces or at the colon; the secure ones judge byte by byte and can refuse a line before its
 * end has arrived. Nothing is remembered between calls: after kParseNeedMore the caller passes the
 * same bytes again with more behind them. The request line goes first, since its consumed count
 * tells where the header lines begin.
 */
#include "http/request_parser.h"

#include <algorithm>
#include <array>

namespace bw {
namespace {

// The plain reader's line buffers: a line may take the buffer size less two
// characters before its CR LF.
constexpr std::size_t kRequestLineBuffer = 252;
constexpr std::size_t kHeaderLineBuffer = 290;

enum class LineScan { complete, need_more, bare_cr, too_long, control_byte };

// A control byte or DEL: never part of a request line, where a bare LF would
// let a visitor start a line of their own in the access log.
bool is_control_byte(char c) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass for a control byte
    // without this cast; with it, bytes from 0x80 up are accepted.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

LineScan scan_plain_line(std::string_view bytes, std::size_t buffer_size, std::size_t& line_length,
                         bool refuse_control_bytes = false) {
    for (std::size_t p = 0;; ++p) {
        // Tested before the end of the bytes, so a long text without a CR is refused instead of
        // asking for more: with a buffer size of 252, 251 such bytes give need_more and 252 give
        // too_long.
        if (p >= buffer_size) {
            return LineScan::too_long;
        }
        if (p >= bytes.size()) {
            return LineScan::need_more;
        }
        if (bytes[p] != '\r') {
            if (refuse_control_bytes && is_control_byte(bytes[p])) {
                return LineScan::control_byte;
            }
            continue;
        }
        // The byte after a CR decides before the length does.
        if (p + 1 >= bytes.size()) {
            return LineScan::need_more;
        }
        if (bytes[p + 1] != '\n') {
            return LineScan::bare_cr;
        }
        // The LF must fit in the buffer size as well: with 252, a CR at offset 250 completes a
        // line of 250 characters, while CR LF at 251 is too long.
        if (p + 1 >= buffer_size) {
            return LineScan::too_long;
        }
        line_length = p;
        return LineScan::complete;
    }
}

// The plain reader handled its line as a zero-terminated text: a zero byte
// ends what the field rules see.
std::string_view up_to_zero(std::string_view line) {
    // A header line of "A: b", a zero byte and "c" gives the value "b", yet the callers count
    // consumed from the full line, so the hidden bytes are skipped with it.
    const std::size_t zero = line.find('\0');
    return zero == std::string_view::npos ? line : line.substr(0, zero);
}

// Clears the whole array first, so no tail of an earlier, longer text remains. The text must be at
// most N - 1 characters, which the callers check beforehand, so that a zero still ends it.
template <std::size_t N>
void store_field(std::array<char, N>& field, std::string_view text) {
    field.fill('\0');
    std::copy(text.begin(), text.end(), field.begin());
}

bool is_secure_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.';
}

// Takes one field of the secure request line: its first character whatever it
// is, then characters up to the stop character. Returns the field's length,
// -1 when it grows beyond max_length, or kParseNeedMore.
int take_secure_field(std::string_view text, std::size_t start, char stop, std::size_t max_length) {
    std::size_t length = 0;
    for (;;) {
        const std::size_t at = start + length;
        if (at >= text.size()) {
            return kParseNeedMore;
        }
        // Comes before the refusals below: a field of exactly max_length characters is accepted
        // when the stop follows it, and the version's stop, a CR, would otherwise count as a
        // control byte.
        if (length > 0 && text[at] == stop) {
            return static_cast<int>(length);
        }
        if (is_control_byte(text[at]) || length == max_length) {
            return -1;
        }
        ++length;
    }
}

}  // namespace

int parse_plain_request_line(std::string_view bytes, HttpRequest& request, std::size_t& consumed) {
    std::size_t line_length = 0;
    switch (scan_plain_line(bytes, kRequestLineBuffer, line_length, true)) {
        case LineScan::need_more: return kParseNeedMore;
        case LineScan::bare_cr: return -1;
        case LineScan::too_long: return -2;
        case LineScan::control_byte: return kRefusedControlByte;
        case LineScan::complete: break;
    }
    // Set before the line is split, so it can hold a value even when a refusal follows; it counts
    // only with a result of 0.
    consumed = line_length + 2;
    const std::string_view line = up_to_zero(bytes.substr(0, line_length));

    const std::size_t first_space = line.find(' ');
    if (first_space == std::string_view::npos) {
        return 1;
    }
    const std::string_view method = line.substr(0, first_space);
    if (method.size() > request.method.size() - 1) {
        return 22;
    }
    store_field(request.method, method);

    const std::string_view rest = line.substr(first_space + 1);
    // The target ends at the first space behind the method: in "GET /a b HTTP/1.1" it is "/a", and
    // the remainder "b HTTP/1.1" is refused with 4.
    const std::size_t second_space = rest.find(' ');
    if (second_space == std::string_view::npos) {
        return 3;
    }
    const std::string_view target = rest.substr(0, second_space);
    if (target.size() > request.target.size() - 1) {
        return 22;
    }
    store_field(request.target, target);

    // Only the first eight characters count: "HTTP/1.10" passes here.
    if (!rest.substr(second_space + 1).starts_with("HTTP/1.1")) {
        return 4;
    }
    store_field(request.version, "HTTP/1.1");
    return 0;
}

int parse_plain_header_line(std::string_view bytes, HeaderField& field, std::size_t& consumed,
                            bool& blank_line) {
    blank_line = false;
    std::size_t line_length = 0;
    switch (scan_plain_line(bytes, kHeaderLineBuffer, line_length)) {
        case LineScan::need_more: return kParseNeedMore;
        case LineScan::bare_cr: return 1;
        case LineScan::too_long: return 2;
        case LineScan::control_byte:
        case LineScan::complete: break;
    }
    consumed = line_length + 2;
    if (line_length == 0) {
        blank_line = true;
        return 0;
    }
    const std::string_view line = up_to_zero(bytes.substr(0, line_length));

    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return 3;
    }
    // "Host:" is accepted with an empty value although no space follows; without this test
    // line[colon + 1] would read past the end of the view.
    const bool colon_ends_line = colon + 1 == line.size();
    if (!colon_ends_line && line[colon + 1] != ' ') {
        return 3;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = colon_ends_line ? std::string_view{} : line.substr(colon + 2);
    if (name.size() > field.name.size() - 1 || value.size() > field.value.size() - 1) {
        return 22;
    }
    store_field(field.name, name);
    store_field(field.value, value);
    return 0;
}

// Walks the lines by offset, one table entry a pass. The blank line needs a pass of its own: after
// 23 fields the 24th pass reads it, after 24 fields it stays unread. Entries behind the last field
// are not cleared here.
int parse_plain_header_fields(std::string_view bytes, HeaderTable& headers, std::size_t& consumed) {
    std::size_t offset = 0;
    for (HeaderField& field : headers) {
        std::size_t line_bytes = 0;
        bool blank_line = false;
        const int result = parse_plain_header_line(bytes.substr(offset), field, line_bytes, blank_line);
        if (result != 0) {
            return result;
        }
        offset += line_bytes;
        if (blank_line) {
            consumed = offset;
            return 0;
        }
    }
    // The table is full: whatever follows is left for the body reader.
    consumed = offset;
    return 0;
}

int parse_secure_request_line(std::string_view text, HttpRequest& request, std::size_t& consumed) {
    if (text.empty()) {
        return -1;
    }
    const int method_length = take_secure_field(text, 0, ' ', request.method.size() - 1);
    if (method_length < 0) {
        return method_length;
    }
    store_field(request.method, text.substr(0, method_length));

    const std::size_t target_start = static_cast<std::size_t>(method_length) + 1;
    const int target_length = take_secure_field(text, target_start, ' ', request.target.size() - 1);
    if (target_length < 0) {
        return target_length;
    }
    store_field(request.target, text.substr(target_start, target_length));

    const std::size_t version_start = target_start + static_cast<std::size_t>(target_length) + 1;
    const int version_length = take_secure_field(text, version_start, '\r', request.version.size() - 1);
    if (version_length < 0) {
        return version_length;
    }
    // The 2 stands for the CR and the byte after it. In "GET /a HTTP/1.1" the target starts at 4
    // and the version at 7, so the line ends at 7 + 8 + 2 = 17.
    const std::size_t line_end = version_start + static_cast<std::size_t>(version_length) + 2;
    if (line_end > text.size()) {
        return kParseNeedMore;
    }
    store_field(request.version, text.substr(version_start, version_length));
    consumed = line_end;
    return 0;
}

int parse_secure_header_fields(std::string_view text, HeaderTable& headers, std::size_t& consumed) {
    if (text.empty()) {
        return -1;
    }
    // Every byte the block needs must lie within the limit; past the text's
    // end the answer waits for more.
    const auto byte_at = [&](std::size_t at, char& c) -> int {
        // The limit comes first, so a block that needs offset 1998 is refused whether or not that
        // byte has arrived, and the caller is not sent to wait for it.
        if (at >= kSecureHeaderBlockLimit) {
            return -1;
        }
        if (at >= text.size()) {
            return kParseNeedMore;
        }
        c = text[at];
        return 0;
    };

    std::size_t at = 0;
    char c = 0;
    char next = 0;
    for (HeaderField& field : headers) {
        if (const int r = byte_at(at, c); r != 0) {
            return r;
        }
        if (c == '\r') {
            if (const int r = byte_at(at + 1, next); r != 0) {
                return r;
            }
            if (next == '\n') {
                consumed = at + 2;
                return 0;
            }
        }

        const std::size_t name_start = at;
        for (;;) {
            if (const int r = byte_at(at, c); r != 0) {
                return r;
            }
            if (c == ':') {
                if (const int r = byte_at(at + 1, next); r != 0) {
                    return r;
                }
                if (next != ' ') {
                    return -1;
                }
                break;
            }
            if (!is_secure_name_character(c) || at - name_start == field.name.size() - 1) {
                return -1;
            }
            ++at;
        }
        const std::string_view name = text.substr(name_start, at - name_start);
        at += 2;

        const std::size_t value_start = at;
        for (;;) {
            if (const int r = byte_at(at, c); r != 0) {
                return r;
            }
            // Only CR LF ends the value; a CR before another byte stays in it. In "A: b" with its
            // CR LF the value starts at offset 3 and ends at 4, and the next line starts at 6.
            if (at > value_start && c == '\r') {
                if (const int r = byte_at(at + 1, next); r != 0) {
                    return r;
                }
                if (next == '\n') {
                    break;
                }
            }
            if (at - value_start == field.value.size() - 1) {
                return -1;
            }
            ++at;
        }
        // Stored only once the whole line is read, so a refusal or a wait for more midway leaves
        // this entry as it was.
        store_field(field.name, name);
        store_field(field.value, text.substr(value_start, at - value_start));
        at += 2;
    }
    // After the 24th entry the next two bytes are taken for the blank line.
    if (const int r = byte_at(at + 1, c); r != 0) {
        return r;
    }
    consumed = at + 2;
    return 0;
}

}  // namespace bw
