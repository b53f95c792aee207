// The secure service's thread: the certificate and credentials once, then the
// accept loop on port 443, each client served on a thread of its own.

#include "app/secure_service.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "server/connection_thread.h"
#include "app/secure_connection.h"
#include "log/certificate_log.h"
#include "console/activity.h"
#include "console/messages.h"
#include "platform/clock.h"
#include "server/client_intake.h"
#include "server/handshake_limiter.h"
#include "server/listener.h"
#include "tls/certificate_fingerprint.h"
#include "tls/server_certificate.h"

namespace bw {
namespace {

bool handshake_screen(void* limiter, std::uint32_t peer) {
    return handshake_allowed(*static_cast<HandshakeLimiter*>(limiter), peer, monotonic_ms());
}

// Accepts for ever. A client whose address has begun too many handshakes of
// late is closed at once, before the handshake costs anything.
[[noreturn]] void accept_secure_clients(SecureServiceParams& params, Socket listener, TlsCredentials* credentials) {
    char address_text[16] = {};
    net_address_text(params.address, address_text);
    HandshakeLimiter limiter;
    ClientIntake intake;
    intake.service = kServiceSecure;
    intake.listener = listener;
    intake.screen = handshake_screen;
    intake.context = &limiter;
    for (;;) {
        const AcceptedClient client = next_client(intake);
        SecureConnection* connection = make_record<SecureConnection>();
        connection->running.service = kServiceSecure;
        connection->running.peer = client.peer;
        connection->running.socket = client.socket;
        connection->credentials = credentials;
        std::memcpy(connection->address_text.data(), address_text, sizeof address_text);
        start_connection<SecureConnection, serve_secure_connection>(connection);
    }
}

}  // namespace

void secure_service_thread(SecureServiceParams* params) {
    ServerCertificate certificate;
    if (provision_certificate(params->address, certificate, log_certificate_creation) != 0) {
        return;
    }
    show_certificate_fingerprint(params->address, certificate.certificate);
    TlsCredentials* credentials = nullptr;
    if (acquire_server_credentials(certificate, &credentials) != 0) {
        return;
    }
    if (params->bind_error != 0) {
        show_bind_failure(params->cursor, params->bind_error);
        fatal_wait();
        return;
    }
    accept_secure_clients(*params, params->listener, credentials);
}

}  // namespace bw
