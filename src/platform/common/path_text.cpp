/*
 * Joins path texts in place, measuring both before copying, so a tail is never cut short.
 */
#include "platform/common/path_text.h"

#include <cstring>

#include "platform/errors.h"

namespace bw {

int append_to_path(char* out, std::size_t capacity, const char* tail) {
    const std::size_t length = std::strlen(out);
    const std::size_t tail_length = std::strlen(tail);
    // The 1 is the closing zero: lengths 3 and 4 need capacity 8.
    if (length + tail_length + 1 > capacity) {
        out[0] = '\0';
        return kErrorInsufficientBuffer;
    }
    std::memcpy(out + length, tail, tail_length + 1);
    return kErrorNone;
}

}  // namespace bw
