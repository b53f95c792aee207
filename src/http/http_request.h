#pragma once
// One parsed request: the request line and the header table.

#include <array>
#include <string_view>

namespace bw {

struct HttpRequest {
    // 1 to 7 characters, as received: room for PATCH, DELETE and OPTIONS,
    // which resumable uploads use.
    std::array<char, 8> method{};
    std::array<char, 254> target{};  // up to 253 characters, not decoded
    std::array<char, 9> version{};   // "HTTP/1.1" after a successful parse
};

struct HeaderField {
    std::array<char, 32> name{};     // up to 31 characters, case as received
    std::array<char, 256> value{};   // up to 255 characters
};

inline constexpr int kHeaderTableSize = 24;
// Filled from the first entry on; the first entry with an empty name ends it.
using HeaderTable = std::array<HeaderField, kHeaderTableSize>;

// Index of the first entry whose whole name equals name, ignoring the case of
// letters; -1 when there is none.
int find_header(const HeaderTable& headers, std::string_view name);

// How many entries carry that name, compared as find_header does.
int count_headers(const HeaderTable& headers, std::string_view name);

}  // namespace bw
