#pragma once
// One connection of the secure service, served on a thread of its own: the
// handshake, then its requests one after the other for as long as each
// follows the last within the session's wait, then the close-notify.

#include <array>
#include <cstdint>

#include "http/http_request.h"
#include "http/routes.h"
#include "transport/client_channel.h"
#include "server/running_connections.h"
#include "tls/tls_session.h"

namespace bw {

struct SecureConnection {
    RunningConnection running;
    TlsCredentials* credentials = nullptr;
    std::array<char, 16> address_text{};  // the served address, dotted
    Theme theme = kThemeLight;  // kept from request to request, and per client address across connections
    TlsSession session;
    ClientChannel channel;
    HttpRequest request;
    HeaderTable headers;
};

// Serves the connection in running.socket and closes it.
void serve_secure_connection(SecureConnection& connection);

}  // namespace bw
