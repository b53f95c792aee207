#include <time.h>

#include <mutex>

#include "platform/clock.h"

namespace bw {

namespace {

CivilTime civil_from_tm(const struct tm& parts, long utc_offset_seconds) {
    CivilTime civil;
    civil.year = parts.tm_year + 1900;
    civil.month = parts.tm_mon + 1;
    civil.day = parts.tm_mday;
    civil.hour = parts.tm_hour;
    civil.minute = parts.tm_min;
    civil.second = parts.tm_sec;
    civil.weekday = parts.tm_wday;
    civil.utc_offset_seconds = utc_offset_seconds;
    return civil;
}

}  // namespace

std::uint64_t monotonic_ms() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

std::int64_t unix_time_now() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec);
}

CivilTime utc_time(std::int64_t unix_seconds) {
    const time_t seconds = static_cast<time_t>(unix_seconds);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    return civil_from_tm(parts, 0);
}

CivilTime local_time(std::int64_t unix_seconds) {
    const time_t seconds = static_cast<time_t>(unix_seconds);
    struct tm parts {};
    // localtime_r need not look at TZ again by itself; tzset makes a changed
    // zone count from the next call on. tzset rewrites the C library's zone
    // globals, so connection threads take turns at it.
    static std::mutex zone_mutex;
    {
        const std::lock_guard<std::mutex> lock(zone_mutex);
        tzset();
        localtime_r(&seconds, &parts);
    }
    return civil_from_tm(parts, parts.tm_gmtoff);
}

}  // namespace bw
