/*
 * Stamps a fixed message with the current local time and appends it to the secure service's log
 * through the shared sink.
 */
#include "log/certificate_log.h"

#include <array>
#include <cstdio>

#include "log/access_log.h"
#include "log/access_log_sink.h"

namespace bw {

void log_certificate_creation() {
    std::array<char, 42> timestamp{};
    format_log_timestamp(timestamp);
    LogLine line{};
    std::snprintf(line.data(), line.size(), "%s -- Create certificate or replace existing one\n", timestamp.data());
    append_log_line(kServiceSecure, line.data());
}

}  // namespace bw
