#include <windows.h>

#include "platform/clock.h"

namespace bw {

namespace {

// FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

std::int64_t ticks_of(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME filetime_of(std::int64_t unix_seconds) {
    const auto ticks = static_cast<std::uint64_t>(unix_seconds * kTicksPerSecond + kUnixEpochTicks);
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

CivilTime civil_from_systemtime(const SYSTEMTIME& parts, long utc_offset_seconds) {
    CivilTime civil;
    civil.year = parts.wYear;
    civil.month = parts.wMonth;
    civil.day = parts.wDay;
    civil.hour = parts.wHour;
    civil.minute = parts.wMinute;
    civil.second = parts.wSecond;
    civil.weekday = parts.wDayOfWeek;
    civil.utc_offset_seconds = utc_offset_seconds;
    return civil;
}

}  // namespace

// The performance counter rather than the tick count, whose steps of about
// 16 ms would show in short measurements.
std::uint64_t monotonic_ms() {
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER value{};
        QueryPerformanceFrequency(&value);
        return static_cast<std::uint64_t>(value.QuadPart);
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const auto counter = static_cast<std::uint64_t>(now.QuadPart);
    // Split so that the multiplication cannot overflow after a long uptime.
    return counter / frequency * 1000u + counter % frequency * 1000u / frequency;
}

std::int64_t unix_time_now() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (ticks_of(now) - kUnixEpochTicks) / kTicksPerSecond;
}

CivilTime utc_time(std::int64_t unix_seconds) {
    const FILETIME time = filetime_of(unix_seconds);
    SYSTEMTIME parts{};
    FileTimeToSystemTime(&time, &parts);
    return civil_from_systemtime(parts, 0);
}

CivilTime local_time(std::int64_t unix_seconds) {
    const FILETIME time = filetime_of(unix_seconds);
    SYSTEMTIME utc{};
    FileTimeToSystemTime(&time, &utc);
    // The zone's current rules, daylight saving included: right for the
    // times the program shows, which are all "now".
    SYSTEMTIME local{};
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        return civil_from_systemtime(utc, 0);
    }
    FILETIME local_file{};
    SystemTimeToFileTime(&local, &local_file);
    const std::int64_t offset = (ticks_of(local_file) - ticks_of(time)) / kTicksPerSecond;
    return civil_from_systemtime(local, static_cast<long>(offset));
}

}  // namespace bw
