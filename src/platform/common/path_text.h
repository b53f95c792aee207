#pragma once
// Paths as zero-terminated texts in the caller's buffer.

#include <cstddef>

namespace bw {

// Appends tail to the path in out. 0, or kErrorInsufficientBuffer with out
// emptied when the whole path does not fit.
int append_to_path(char* out, std::size_t capacity, const char* tail);

}  // namespace bw
