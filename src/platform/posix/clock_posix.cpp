#include <time.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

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
    // zone count. It reads the zone file's status each time, so while TZ
    // stays as it was it runs at most once a second: a page and its log line
    // then cost no file look-up, and a changed zone file still counts within
    // a second. tzset rewrites the C library's zone globals, so connection
    // threads take turns at it.
    static std::mutex zone_mutex;
    static std::uint64_t zone_read_at = 0;
    static std::string zone_variable;
    static bool zone_read = false;
    {
        const std::lock_guard<std::mutex> lock(zone_mutex);
        const char* variable = std::getenv("TZ");
        const std::string_view zone = variable != nullptr ? variable : "\n(unset)";
        const std::uint64_t now = monotonic_ms();
        if (!zone_read || zone != zone_variable || now - zone_read_at >= 1000) {
            tzset();
            zone_read = true;
            zone_read_at = now;
            zone_variable.assign(zone);
        }
        localtime_r(&seconds, &parts);
    }
    return civil_from_tm(parts, parts.tm_gmtoff);
}

}  // namespace bw
