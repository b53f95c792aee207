#pragma once
// The connections each service serves at this moment: how many (so the
// accept waits while the service is full and an address over its share is
// turned away), and which (so a stop can end every one of them).

#include <cstdint>

#include "platform/net.h"
#include "service/shutdown_state.h"

namespace bw {

struct TlsSession;

// Lives in the record of the connection's own thread while it is served.
struct RunningConnection {
    Service service = kServicePlain;
    std::uint32_t peer = 0;  // network byte order
    Socket socket = kInvalidSocket;
    TlsSession* tls = nullptr;  // set once the handshake has begun
};

// Blocks while the service serves as many connections as it may; the next
// connection then stays in the listen backlog until one ends.
void wait_for_room(Service service);
// Counts and records a connection accepted from connection.peer. False when
// its address already holds its share (or the service is full): the caller
// closes it at once.
bool enter_service(RunningConnection& connection);
// Sets the TLS session a stop must close with a close-notify.
void attach_tls_session(RunningConnection& connection, TlsSession* session);
// Forgets the connection and makes room for the next.
void leave_service(RunningConnection& connection);

// For the stop paths: ends every running connection without releasing what
// its thread still uses (the process ends right after).
void shut_running_connections();

}  // namespace bw
