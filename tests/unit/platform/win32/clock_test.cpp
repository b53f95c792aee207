/*
 * Checks the clock functions against fixed instants, calendar arithmetic of its own and the C
 * library. For local time, the broken-down fields are turned back into seconds as if they were
 * UTC, so their distance from the original instant must equal the reported offset. The last test
 * puts two monotonic readings around a short sleep.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/process.h"

namespace bw {
namespace {

// Days from 1970-01-01 for a civil date (proleptic Gregorian).
long long days_from_civil(int year, int month, int day) {
    // January and February count as the end of the previous year, so the leap day comes last and
    // shifts no later month.
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long of_era = year - era * 400;
    const long long of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long of_days = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    // 400 Gregorian years hold 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 era is 4 and of_days 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + of_days - 719468;
}

long long seconds_of(const CivilTime& time) {
    return days_from_civil(time.year, time.month, time.day) * 86400 + time.hour * 3600 + time.minute * 60 +
           time.second;
}

TEST(ClockTest, UtcBreakdown) {
    const struct {
        std::int64_t unix_seconds;
        int year, month, day, hour, minute, second, weekday;
    } rows[] = {
        {0, 1970, 1, 1, 0, 0, 0, 4},
        {951825599, 2000, 2, 29, 11, 59, 59, 2},
        {1741132800, 2025, 3, 5, 0, 0, 0, 3},
        {4102444799, 2099, 12, 31, 23, 59, 59, 4},
    };
    for (const auto& row : rows) {
        const CivilTime time = utc_time(row.unix_seconds);
        EXPECT_EQ(time.year, row.year) << row.unix_seconds;
        EXPECT_EQ(time.month, row.month) << row.unix_seconds;
        EXPECT_EQ(time.day, row.day) << row.unix_seconds;
        EXPECT_EQ(time.hour, row.hour) << row.unix_seconds;
        EXPECT_EQ(time.minute, row.minute) << row.unix_seconds;
        EXPECT_EQ(time.second, row.second) << row.unix_seconds;
        EXPECT_EQ(time.weekday, row.weekday) << row.unix_seconds;
        EXPECT_EQ(time.utc_offset_seconds, 0);
    }
}

// The local wall clock lies exactly the offset away from UTC, at any time of
// the year (daylight saving included). BW_EXPECT_UTC_OFFSET, when the run
// sets it with the zone, names the offset the zone must give.
TEST(ClockTest, LocalTimeCarriesTheRealUtcOffset) {
    const std::int64_t now = unix_time_now();
    for (const std::int64_t moment : {now, std::int64_t{1751328000} /* July */, std::int64_t{1736121600} /* Jan */}) {
        const CivilTime local = local_time(moment);
        EXPECT_EQ(seconds_of(local) - moment, local.utc_offset_seconds) << moment;
        EXPECT_EQ(local.utc_offset_seconds % 900, 0) << moment;
        EXPECT_LE(std::labs(local.utc_offset_seconds), 14 * 3600) << moment;
    }
    if (const char* expected = std::getenv("BW_EXPECT_UTC_OFFSET")) {
        EXPECT_EQ(local_time(now).utc_offset_seconds, std::atol(expected));
    }
}

TEST(ClockTest, MonotonicNeverGoesBackAndWallClockIsNow) {
    const std::uint64_t before = monotonic_ms();
    sleep_ms(50);
    const std::uint64_t after = monotonic_ms();
    // The difference is unsigned: a clock that stepped back would wrap to a huge value, pass here
    // and fail the upper bound below.
    EXPECT_GE(after - before, 40u);
    EXPECT_LT(after - before, 5000u);
    const std::int64_t wall = unix_time_now();
    EXPECT_LE(std::llabs(wall - static_cast<std::int64_t>(std::time(nullptr))), 2);
}

}  // namespace
}  // namespace bw
