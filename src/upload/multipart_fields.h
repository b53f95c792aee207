#pragma once
// The multipart boundary an upload depends on.

#include <cstddef>
#include <string_view>

namespace bw {

inline constexpr std::size_t kMinBoundaryLength = 7;
inline constexpr std::size_t kMaxBoundaryLength = 63;

// Takes the boundary from a Content-Type value: the text after the first
// "boundary=" up to the end of the value, without a surrounding pair of double
// quotes. 0, or -1 when there is none or its length is outside 7 to 63.
int boundary_from_content_type(std::string_view content_type, std::string_view& boundary);

}  // namespace bw
