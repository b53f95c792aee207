#pragma once
// Dates as HTTP writes them, "Sun, 01 Mar 2026 12:00:00 GMT": UTC with
// English names, whatever the PC's locale.

#include <array>
#include <cstdint>

namespace bw {

using HttpDateText = std::array<char, 30>;  // 29 characters and a zero

void format_http_date_of(std::int64_t unix_seconds, HttpDateText& text);

// The current time. Returns 1.
int format_http_date(HttpDateText& text);

// The cookie's expiry: the same day and time one year later, under that
// day's own weekday; 29 February becomes 28 February.
void format_cookie_expiry_of(std::int64_t unix_seconds, HttpDateText& text);

}  // namespace bw
