/*
 * Checks how Unix seconds become calendar fields in UTC and in local time, and how the monotonic
 * and wall clocks behave. The conversions run through tables of inputs and expected fields. The
 * local case changes the process-wide TZ variable and restores it at the end, so that later cases
 * in the same process keep their zone.
 */
#include <time.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock.h"

namespace bw {
namespace {

TEST(ClockTest, UtcBreakdown) {
    struct Row {
        std::int64_t seconds;
        CivilTime expected;
    };
    // Weekdays count from Sunday as 0, so Thursday, 1 January 1970, is 4. The second row adds
    // 23:59:59 to the midnight that starts 29 February 2000, giving the last second of a leap day.
    const Row rows[] = {
        {0, {1970, 1, 1, 0, 0, 0, 4, 0}},
        {951782400 + 3600 * 23 + 59 * 60 + 59, {2000, 2, 29, 23, 59, 59, 2, 0}},
        {1741183329, {2025, 3, 5, 14, 2, 9, 3, 0}},
    };
    for (const Row& row : rows) {
        const CivilTime got = utc_time(row.seconds);
        EXPECT_EQ(got.year, row.expected.year) << row.seconds;
        EXPECT_EQ(got.month, row.expected.month) << row.seconds;
        EXPECT_EQ(got.day, row.expected.day) << row.seconds;
        EXPECT_EQ(got.hour, row.expected.hour) << row.seconds;
        EXPECT_EQ(got.minute, row.expected.minute) << row.seconds;
        EXPECT_EQ(got.second, row.expected.second) << row.seconds;
        EXPECT_EQ(got.weekday, row.expected.weekday) << row.seconds;
        EXPECT_EQ(got.utc_offset_seconds, 0) << row.seconds;
    }
}

TEST(ClockTest, LocalTimeCarriesTheZoneOffset) {
    const char* saved = std::getenv("TZ");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::string saved_zone = saved != nullptr ? saved : "";
    struct Row {
        const char* zone;  // POSIX zone text: the offset is west of UTC
        long offset;
        int day;
        int hour;
        int minute;
    };
    // "XST-5:30" lies east of UTC: 5 * 3600 + 30 * 60 = 19800, so second 0 reads 05:30 on the 1st.
    // "XST6" reads 18:00 on 31 December.
    const Row rows[] = {
        {"XST-5:30", 19800, 1, 5, 30},
        {"XST6", -21600, 31, 18, 0},
        {"UTC0", 0, 1, 0, 0},
    };
    for (const Row& row : rows) {
        setenv("TZ", row.zone, 1);
        const CivilTime got = local_time(0);
        EXPECT_EQ(got.utc_offset_seconds, row.offset) << row.zone;
        EXPECT_EQ(got.day, row.day) << row.zone;
        EXPECT_EQ(got.hour, row.hour) << row.zone;
        EXPECT_EQ(got.minute, row.minute) << row.zone;
    }
    if (saved != nullptr) {
        setenv("TZ", saved_zone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(ClockTest, MonotonicNeverGoesBackAndWallClockIsNow) {
    const std::uint64_t first = monotonic_ms();
    const std::uint64_t second = monotonic_ms();
    EXPECT_LE(first, second);
    EXPECT_NEAR(static_cast<double>(unix_time_now()), static_cast<double>(time(nullptr)), 2.0);
}

}  // namespace
}  // namespace bw
