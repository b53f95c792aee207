#pragma once
// The accept side of one service. Connections are taken from the listen
// backlog at once, whether the service has room or not: one over its
// address's share is closed there and then, so such connections never fill
// the backlog ahead of other visitors; the others wait here (a few at most)
// for a place in the service, which a connection that has waited too long for
// a request head gives up for them.

#include <array>
#include <cstdint>

#include "platform/net.h"
#include "server/connection_counts.h"
#include "log/access_log_sink.h"

namespace bw {

struct AcceptedClient {
    Socket socket = kInvalidSocket;
    std::uint32_t peer = 0;  // network byte order
};

// Owned by the service's accept loop.
struct ClientIntake {
    Service service = kServicePlain;
    Socket listener = kInvalidSocket;
    // Asked of every accepted connection before it counts (may be null):
    // false closes it at once.
    bool (*screen)(void* context, std::uint32_t peer) = nullptr;
    void* context = nullptr;
    // Accepted, counted against their addresses' shares, waiting for a
    // place, oldest first.
    std::array<AcceptedClient, kWaitingConnectionsMax> waiting{};
    int count = 0;
};

// The next connection to serve, with its address's share and a place in the
// service taken: the caller hands it to enter_service (or, when it cannot be
// served, closes it after leave_service).
AcceptedClient next_client(ClientIntake& intake);

}  // namespace bw
