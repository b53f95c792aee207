#pragma once
// One connection of the plain service, served on a thread of its own: one
// request read and answered, its access-log line, the close.

#include <cstdint>

#include "http/http_request.h"
#include "log/access_log.h"
#include "transport/client_channel.h"
#include "server/running_connections.h"

namespace bw {

struct PlainConnection {
    RunningConnection running;
    std::uint32_t address = 0;  // the served address, network byte order
    ClientChannel channel;
    HttpRequest request;
    HeaderTable headers;
    LogLine log_line{};
};

// Serves the connection in running.socket and closes it.
void serve_plain_connection(PlainConnection& connection);

}  // namespace bw
