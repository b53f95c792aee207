#pragma once
// The client side of the self-check's loopback sessions: Schannel's own
// client (InitializeSecurityContextW with SCH_CREDENTIALS) over a socket,
// and the engine's server side on another thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net.h"
#include "platform/tls.h"

namespace bw::check {

struct SessionResult {
    bool ok = false;
    std::string failure;        // what went wrong, with the status
    bool hello_split = false;   // the client's hello was longer than one segment and sent in two pieces
    bool tls13 = false;         // the session ran TLS 1.3
    bool server_unsupported = false;  // the engine's first call answered SEC_E_UNSUPPORTED_FUNCTION
};

// One whole session on a new connection to the listener (loopback, port in
// host order): handshake, body bytes each way, close-notify both ways.
SessionResult run_loopback_session(Socket listener, std::uint16_t port, TlsCredentials* credentials,
                                   std::size_t body);

}  // namespace bw::check
