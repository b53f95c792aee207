#pragma once
// The single byte range a download manager asks for when it resumes, read
// from a complete Range value against the size of the file:
//   bytes=500-999   bytes=500-   bytes=-200   (unit in any case, spaces around)
// A value the program does not read (another unit, several ranges, broken
// syntax, first past last) is ignored, as a server may: the whole file goes
// out. A range that starts at or past the end cannot be satisfied.

#include <array>
#include <cstdint>
#include <string_view>

namespace bw {

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

inline constexpr int kRangeWhole = 0;          // serve the whole file (200)
inline constexpr int kRangePart = 1;           // serve range (206)
inline constexpr int kRangeUnsatisfiable = 2;  // 416, "bytes */size"

int read_byte_range(std::string_view value, std::uint64_t size, ByteRange& range);

// "bytes 500-999/1000", or "bytes */1000" for the 416 answer.
using ContentRangeText = std::array<char, 64>;
void format_content_range(const ByteRange& range, std::uint64_t size, ContentRangeText& text);
void format_unsatisfied_range(std::uint64_t size, ContentRangeText& text);

}  // namespace bw
