/*
 * Checks the two date writers against fixed numbers of seconds since 1970, so the clock plays no
 * part in the results.
 */
#include "http/http_date.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(HttpDate, UtcWithEnglishNames) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } rows[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {1772366400, "Sun, 01 Mar 2026 12:00:00 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
    };
    for (const auto& row : rows) {
        HttpDateText text{};
        format_http_date_of(row.seconds, text);
        EXPECT_STREQ(text.data(), row.text);
    }
}

// The year goes up by one and the weekday is worked out anew. 1709193600 is Thursday 29 February
// 2024, 08:00; 2025 has no such day, so the cookie expires on the 28th, a Friday.
TEST(CookieExpiry, OneYearLaterWithItsOwnWeekday) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } rows[] = {
        {1765708860, "Mon, 14 Dec 2026 10:41:00 GMT"},  // set on a Sunday
        {1709193600, "Fri, 28 Feb 2025 08:00:00 GMT"},  // 29 February
        {951782400, "Wed, 28 Feb 2001 00:00:00 GMT"},
        {1767225599, "Thu, 31 Dec 2026 23:59:59 GMT"},
    };
    for (const auto& row : rows) {
        HttpDateText text{};
        format_cookie_expiry_of(row.seconds, text);
        EXPECT_STREQ(text.data(), row.text);
    }
}

}  // namespace
}  // namespace bw
