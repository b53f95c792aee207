#pragma once
// The clock-free halves of the access-log formatting, so every line can be
// built from a fixed time.

#include <array>
#include <cstdint>

#include "http/http_request.h"
#include "log/access_log.h"
#include "platform/clock.h"

namespace bw {

// "+0100", "-0600", "+0530": the offset east of UTC in hours and minutes.
void format_utc_offset(std::array<char, 6>& text, long offset_seconds);

// "05/Mar/2025:14:02:09 +0100" for a local time and its offset.
void format_log_timestamp_at(std::array<char, 42>& text, const CivilTime& local);

// One access-log line for a timestamp already formatted. In the request
// fields, control bytes, DEL, '"' and '\' are written as \xHH (a "%" stays
// as it is). A line that would pass 255 characters gets a shorter target,
// never cut inside an escape; the status and the size stay.
void compose_log_line(LogLine& line, const char* client_address, const HttpRequest& request,
                      const char* timestamp, int status, std::int64_t bytes_sent);

}  // namespace bw
