#pragma once
#include <cstdint>

#include "console/screen_cursor.h"
#include "log/access_log.h"
#include "platform/net.h"

namespace bw {

// The whole life of one plain connection: accept, read one request, answer
// it, format the access-log line (left empty when the request was not
// handled), close. Returns 0.
int handle_plain_connection(std::uint32_t address, Socket listener,
                            LogLine& log_line);

}  // namespace bw
