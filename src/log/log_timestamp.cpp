/*
 * Formats the time stamp of the access-log lines. The clock is read only in format_log_timestamp;
 * the other functions work from the values they are given, so a fixed time gives a fixed text.
 */
#include <cstdio>
#include <cstdlib>

#include "log/access_log.h"
#include "log/log_format.h"
#include "platform/clock.h"

namespace bw {

namespace {

// English abbreviations whatever the locale says.
const char* month_abbreviation(int month) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
}

}  // namespace

void format_log_timestamp(std::array<char, 42>& text) {
    format_log_timestamp_at(text, local_time(unix_time_now()));
}

void format_utc_offset(std::array<char, 6>& text, long offset_seconds) {
    const char sign = offset_seconds < 0 ? '-' : '+';
    // The sign is taken off first, so the divisions work on a non-negative number.
    const long magnitude = std::labs(offset_seconds);
    // Zones are whole minutes; stray seconds of old local mean times are dropped.
    const long hours = magnitude / 3600 % 100;
    // 19800 seconds give 5 hours and a remainder of 1800, so 30 minutes: "+0530".
    const long minutes = magnitude % 3600 / 60;
    std::snprintf(text.data(), text.size(), "%c%02ld%02ld", sign, hours, minutes);
}

void format_log_timestamp_at(std::array<char, 42>& text, const CivilTime& local) {
    text.fill('\0');
    std::array<char, 6> offset{};
    format_utc_offset(offset, local.utc_offset_seconds);
    std::snprintf(text.data(), text.size(), "%02d/%s/%04d:%02d:%02d:%02d %s", local.day,
                  month_abbreviation(local.month), local.year, local.hour, local.minute,
                  local.second, offset.data());
}

}  // namespace bw
