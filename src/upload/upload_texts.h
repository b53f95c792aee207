#pragma once
// The size, duration and speed texts of a finished upload.

#include <array>
#include <cstdint>

#include "upload/upload_result.h"

namespace bw {

using ResultText = std::array<char, 24>;

// Below 1000 bytes "%u Bytes"; above, decimal units with two decimals
// ("1.02 KB", "5.00 MB").
void format_size_text(ResultText& text, std::uint64_t size);
// "%u msecs" below a second, then "%.2f secs", "%.2f min" and "%.2f h".
void format_duration_text(ResultText& text, std::uint64_t elapsed_ms);
// The size over the elapsed time in KB/s, MB/s above 999999 bytes per second
// and GB/s above 99999999, with two decimals.
void format_speed_text(ResultText& text, std::uint64_t size, std::uint64_t elapsed_ms);

// Zero-fills the result and fills its four texts.
void fill_upload_result(UploadResult& result, const char* file_name, std::uint64_t size,
                        std::uint64_t elapsed_ms);

}  // namespace bw
