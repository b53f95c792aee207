#pragma once
// The connections each service serves at this moment: how many (so a
// connection waits for a place while the service is full, and an address
// over its share is turned away), which (so a stop can end every one of
// them), and which of them wait for a request head (so one that has waited
// too long makes room for a connection waiting for a place).

#include <cstdint>

#include "log/access_log_sink.h"
#include "platform/net.h"

namespace bw {

struct TlsSession;

// Lives in the record of the connection's own thread while it is served. The
// fields below socket are the registry's, read and written under its lock.
struct RunningConnection {
    Service service = kServicePlain;
    std::uint32_t peer = 0;  // network byte order
    Socket socket = kInvalidSocket;
    TlsSession* tls = nullptr;  // set once the handshake has begun
    // Since when it waits for a request head (monotonic ms), 0 while it does not.
    std::uint64_t head_wait_since_ms = 0;
    // Shut to make room; its thread has yet to leave.
    bool closing = false;
};

// For the accept loop: counts a connection accepted from peer against its
// address's share. False when the address holds its share already: the
// caller closes it at once.
bool claim_address_share(Service service, std::uint32_t peer);
// Takes a place in the service for a connection whose share is counted.
// False while the service is full.
bool take_service_place(Service service);
// Waits up to milliseconds, or until a connection of the service ends.
void wait_for_service_place(Service service, unsigned milliseconds);
// For a full service with connections waiting for a place: shuts
// the connection that has waited longest for a request head (see
// slow_heads.h), unless as many as wait are being shut already. Its thread's
// receive ends, and the thread leaves the service as usual.
void make_room_for_waiting(Service service, int waiting);

// Records a connection whose share and place were taken; from now on it
// waits for its first request head.
void enter_service(RunningConnection& connection);
// A connection that serves several requests waits for a head again after
// each answer (no change when it waits already); a head read ends the wait.
void begin_head_wait(RunningConnection& connection);
void end_head_wait(RunningConnection& connection);
// Sets the TLS session a stop must close with a close-notify.
void attach_tls_session(RunningConnection& connection, TlsSession* session);
// Forgets the connection and gives back its share and place.
void leave_service(RunningConnection& connection);

// For the stop paths: ends every running connection without releasing what
// its thread still uses (the process ends right after). A plain one's socket
// is shut here; a secure one's session is handed to shut_session, which sends
// its close-notify and shuts it.
void shut_running_connections(void (*shut_session)(TlsSession& session));

}  // namespace bw
