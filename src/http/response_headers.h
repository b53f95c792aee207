#pragma once
// Header blocks of responses and the texts they are written as.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "program_version.h"

namespace bw {

struct ResponseHeader {
    const char* name = nullptr;         // nullptr ends a block
    const char* fixed_value = nullptr;  // when null or empty, formatted_value is written
    std::array<char, 256> formatted_value{};
};

using ResponseHeaderBlock = std::array<ResponseHeader, 24>;

// The seven lines of every page, image and error response, in their order:
// Cache-Control, Connection, Content-Language, Content-Length, Content-Type,
// Date, Server.
void build_header_block(ResponseHeaderBlock& block, std::string_view mime_type, std::uint64_t body_length,
                        bool keep_alive);

// Appends "name: value" and CR LF for each entry up to the first without a
// name, then the blank line.
void append_header_lines(std::string& out, const ResponseHeader* entries, std::size_t count);

// "HTTP/1.1 200 Ok", "HTTP/1.1 206 Partial Content", "HTTP/1.1 401 Unauthorized",
// "HTTP/1.1 404 Not Found", "HTTP/1.1 410 Gone", "HTTP/1.1 416 Range Not Satisfiable",
// "HTTP/1.1 429 Too Many Requests" or "HTTP/1.1 500 Internal Server Error",
// with CR LF; any other status is answered as 200.
std::string_view status_line(int status);

// Copies text into an entry's formatted value, cut at 255 characters.
void set_formatted_value(ResponseHeader& entry, std::string_view text);

}  // namespace bw
