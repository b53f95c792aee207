/*
 * Turns an upload's byte count and elapsed milliseconds into display text, each written with
 * snprintf into a fixed 24-character buffer. fill_upload_result clears the result, copies the name
 * and runs the three formatters. They share no state, and the speed is worked out from the raw
 * numbers, not from the other two texts.
 */
#include "upload/upload_texts.h"

#include <cstdio>
#include <cstring>

namespace bw {
namespace {

constexpr std::uint64_t kMsPerSecond = 1000;
constexpr std::uint64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr std::uint64_t kMsPerHour = 60 * kMsPerMinute;

// The elapsed time as precisely as the duration text shows it in seconds:
// whole milliseconds below a second, hundredths of a second above, so the
// page's speed agrees with its duration.
double speed_seconds(std::uint64_t elapsed_ms) {
    // Zero milliseconds counts as one, which keeps the divisor in format_speed_text above zero.
    if (elapsed_ms == 0) return 0.001;
    if (elapsed_ms < kMsPerSecond) return static_cast<double>(elapsed_ms) / 1000.0;
    // Adding 5 before the integer division rounds to the nearest hundredth: 1234 ms gives 1.23,
    // 1235 ms gives 1.24.
    return static_cast<double>((elapsed_ms + 5) / 10) / 100.0;
}

}  // namespace

void format_size_text(ResultText& text, std::uint64_t size) {
    if (size < 1000) {
        std::snprintf(text.data(), text.size(), "%u Bytes", static_cast<unsigned>(size));
        return;
    }
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // The loop below stops at this index, so kUnits is never read past "EB"; the largest 64-bit
    // size prints as "18.45 EB".
    constexpr int kLastUnit = sizeof(kUnits) / sizeof(kUnits[0]) - 1;
    double value = static_cast<double>(size) / 1000.0;
    int unit = 0;
    // 999.995 and more would print as 1000.00 of the smaller unit.
    while (value >= 999.995 && unit < kLastUnit) {
        value /= 1000.0;
        ++unit;
    }
    std::snprintf(text.data(), text.size(), "%.2f %s", value, kUnits[unit]);
}

void format_duration_text(ResultText& text, std::uint64_t elapsed_ms) {
    const auto ms = static_cast<double>(elapsed_ms);
    if (elapsed_ms < kMsPerSecond) {
        std::snprintf(text.data(), text.size(), "%u msecs", static_cast<unsigned>(elapsed_ms));
    } else if (elapsed_ms < kMsPerMinute) {
        std::snprintf(text.data(), text.size(), "%.2f secs", ms / static_cast<double>(kMsPerSecond));
    } else if (elapsed_ms < kMsPerHour) {
        std::snprintf(text.data(), text.size(), "%.2f min", ms / static_cast<double>(kMsPerMinute));
    } else {
        std::snprintf(text.data(), text.size(), "%.2f h", ms / static_cast<double>(kMsPerHour));
    }
}

void format_speed_text(ResultText& text, std::uint64_t size, std::uint64_t elapsed_ms) {
    const double rate = static_cast<double>(size) / speed_seconds(elapsed_ms);
    // The limit is a tenth of a GB, so 250000000 bytes in 1000 ms reads "0.25 GB/s".
    if (rate > 99999999.0) {
        std::snprintf(text.data(), text.size(), "%.2f GB/s", rate / 1e9);
    } else if (rate > 999999.0) {
        std::snprintf(text.data(), text.size(), "%.2f MB/s", rate / 1e6);
    } else {
        std::snprintf(text.data(), text.size(), "%.2f KB/s", rate / 1e3);
    }
}

void fill_upload_result(UploadResult& result, const char* file_name, std::uint64_t size,
                        std::uint64_t elapsed_ms) {
    // The zero fill also terminates the name: strncpy writes at most 511 characters, so a longer
    // one is cut and the last byte stays zero.
    result = UploadResult{};
    std::strncpy(result.file_name.data(), file_name, result.file_name.size() - 1);
    format_size_text(result.size_text, size);
    format_duration_text(result.duration_text, elapsed_ms);
    format_speed_text(result.speed_text, size, elapsed_ms);
}

}  // namespace bw
