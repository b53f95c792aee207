/*
 * Builds a response head in two stages: a block of name and value entries is filled in a fixed
 * order, then written out as text behind a status line. An entry carries its value as a pointer to
 * fixed text or in its own buffer, and the writer takes the pointer first.
 */
#include "http/response_headers.h"

#include "http/http_date.h"

namespace bw {

void set_formatted_value(ResponseHeader& entry, std::string_view text) {
    // The zeros must come before the copy: at most 255 characters follow, so the last byte stays
    // zero and the writer can read the buffer as a C string.
    entry.formatted_value.fill('\0');
    const std::size_t room = entry.formatted_value.size() - 1;
    text.substr(0, room).copy(entry.formatted_value.data(), room);
}

void build_header_block(ResponseHeaderBlock& block, std::string_view mime_type, std::uint64_t body_length,
                        bool keep_alive) {
    // Clearing all entries leaves the names from entry 7 on null, so the writer stops there even
    // when the block is reused.
    block = {};
    block[0] = {"Cache-Control", "no-cache, no-store, must-revalidate", {}};
    block[1] = {"Connection", keep_alive ? "Keep-Alive" : "Close", {}};
    block[2] = {"Content-Language", "fr_FR", {}};
    block[3].name = "Content-Length";
    set_formatted_value(block[3], std::to_string(body_length));
    block[4].name = "Content-Type";
    set_formatted_value(block[4], mime_type);
    block[5].name = "Date";
    HttpDateText date{};
    format_http_date(date);
    set_formatted_value(block[5], date.data());
    block[6] = {"Server", kServerName, {}};
}

void append_header_lines(std::string& out, const ResponseHeader* entries, std::size_t count) {
    for (std::size_t i = 0; i < count && entries[i].name != nullptr; ++i) {
        const ResponseHeader& entry = entries[i];
        out += entry.name;
        out += ": ";
        if (entry.fixed_value != nullptr && entry.fixed_value[0] != '\0') {
            out += entry.fixed_value;
        } else {
            out += entry.formatted_value.data();
        }
        out += "\r\n";
    }
    out += "\r\n";
}

std::string_view status_line(int status) {
    switch (status) {
        case 206: return "HTTP/1.1 206 Partial Content\r\n";
        case 401: return "HTTP/1.1 401 Unauthorized\r\n";
        case 404: return "HTTP/1.1 404 Not Found\r\n";
        case 410: return "HTTP/1.1 410 Gone\r\n";
        case 416: return "HTTP/1.1 416 Range Not Satisfiable\r\n";
        case 429: return "HTTP/1.1 429 Too Many Requests\r\n";
        case 500: return "HTTP/1.1 500 Internal Server Error\r\n";
        default: return "HTTP/1.1 200 Ok\r\n";
    }
}

}  // namespace bw
