#pragma once
// The two request header values an upload depends on: the multipart boundary
// and the body length.

#include <cstdint>
#include <string_view>

namespace bw {

inline constexpr std::size_t kMinBoundaryLength = 7;
inline constexpr std::size_t kMaxBoundaryLength = 63;

// Takes the boundary from a Content-Type value: the text after the first
// "boundary=" up to the end of the value, without a surrounding pair of double
// quotes. 0, or -1 when there is none or its length is outside 7 to 63.
int boundary_from_content_type(std::string_view content_type, std::string_view& boundary);

// A Content-Length value as a signed 64-bit number: leading white space and a
// sign allowed, digits up to the first other character, none gives 0; values
// beyond the range saturate.
std::int64_t parse_content_length(std::string_view value);

}  // namespace bw
