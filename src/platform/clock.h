#pragma once
// Time of day and elapsed time.

#include <cstdint>

namespace bw {

struct CivilTime {
    int year = 0;            // e.g. 2026
    int month = 0;           // 1..12
    int day = 0;             // 1..31
    int hour = 0;            // 0..23
    int minute = 0;
    int second = 0;
    int weekday = 0;         // 0 = Sunday
    long utc_offset_seconds = 0;  // east of UTC positive; 0 for UTC
};

// Milliseconds from a fixed point, never going back.
std::uint64_t monotonic_ms();

// Seconds since 1970-01-01 UTC.
std::int64_t unix_time_now();

// Breaks a time down as UTC or as the PC's local time (with its UTC offset).
CivilTime utc_time(std::int64_t unix_seconds);
CivilTime local_time(std::int64_t unix_seconds);

}  // namespace bw
