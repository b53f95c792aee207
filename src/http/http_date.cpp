/*
 * Converts Unix seconds to a UTC calendar date with integer arithmetic alone and writes it as HTTP
 * date text. civil_from_unix splits the seconds, write_date spells the result, and the cookie
 * expiry changes the year between those two steps. No state is kept between calls.
 */
#include "http/http_date.h"

#include "platform/clock.h"

namespace bw {
namespace {

struct UtcDate {
    std::int64_t year;
    int month;  // 1..12
    int day;    // 1..31
    int seconds_of_day;
};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to round the era down.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    // 1 March gives 0 and 1 February gives 337, whether or not the year is a leap year.
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days. For 1970-01-01, era 4 and day 135080 add up to 719468,
    // hence 0.
    return era * 146097 + day_of_era - 719468;
}

UtcDate civil_from_unix(std::int64_t unix_seconds) {
    std::int64_t days = unix_seconds / 86400;
    std::int64_t seconds = unix_seconds % 86400;
    // Times before 1970 leave a negative remainder: -1 becomes day -1 and second 86399, which is
    // 23:59:59 on 31 December 1969.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    // The corrections take out leap days before dividing by 365. The era's last day, 146096,
    // becomes 145999 and so stays in year 399 rather than 400.
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // mp counts months from March as 0 to February as 11.
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, static_cast<int>(seconds)};
}

int weekday_of(std::int64_t days_since_epoch) {
    // 1970-01-01 was a Thursday (4 with Sunday 0).
    const std::int64_t weekday = (days_since_epoch + 4) % 7;
    return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

void write_date(const UtcDate& date, HttpDateText& text) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::size_t at = 0;
    const auto put = [&](const char* piece) {
        // The last byte is left alone, so the text stays zero-terminated.
        for (; *piece != '\0' && at + 1 < text.size(); ++piece) {
            text[at++] = *piece;
        }
    };
    const auto put_number = [&](std::int64_t value, int digits) {
        // Zero-filled so that put finds an end, which limits digits to 7. Digits of value beyond
        // that count are dropped from the left.
        char piece[8] = {};
        for (int i = digits - 1; i >= 0; --i) {
            piece[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        put(piece);
    };
    text.fill('\0');
    // The weekday is worked out from the date itself, so it stays right after
    // format_cookie_expiry_of has moved the year.
    put(kDays[weekday_of(days_from_civil(date.year, date.month, date.day))]);
    put(", ");
    put_number(date.day, 2);
    put(" ");
    put(kMonths[date.month - 1]);
    put(" ");
    put_number(date.year, 4);
    put(" ");
    put_number(date.seconds_of_day / 3600, 2);
    put(":");
    put_number(date.seconds_of_day / 60 % 60, 2);
    put(":");
    put_number(date.seconds_of_day % 60, 2);
    put(" GMT");
}

}  // namespace

void format_http_date_of(std::int64_t unix_seconds, HttpDateText& text) {
    write_date(civil_from_unix(unix_seconds), text);
}

int format_http_date(HttpDateText& text) {
    format_http_date_of(unix_time_now(), text);
    return 1;
}

void format_cookie_expiry_of(std::int64_t unix_seconds, HttpDateText& text) {
    UtcDate date = civil_from_unix(unix_seconds);
    date.year += 1;
    // The year after a leap year is never one, so 29 February 2028 has to become 28 February 2029.
    if (date.month == 2 && date.day == 29) {
        date.day = 28;
    }
    write_date(date, text);
}

}  // namespace bw
