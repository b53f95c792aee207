// The start and the end of a secure connection: the server side of the
// handshake, taken over as many receives and flights as the client needs,
// and the close-notify that ends it.

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/clock.h"
#include "platform/process.h"
#include "tls/tls_session.h"

namespace bw {
namespace {

// Bytes left over from one session never reach the next.
void forget_received_bytes(TlsSession& session) {
    session.receive.begin = 0;
    session.receive.end = 0;
    session.receive.plain_begin = 0;
    session.receive.plain_end = 0;
}

void reset_session(TlsSession& session, TlsCredentials* credentials) {
    {
        const std::lock_guard<std::mutex> lock(session.engine_mutex);
        session.context = nullptr;
    }
    session.socket = kInvalidSocket;
    session.credentials = credentials;
    session.client_address.fill('\0');
    session.ended = false;
    session.peer_closed = false;
    session.limit = nullptr;
    forget_received_bytes(session);
}

// Runs the handshake on a new connection. Bytes the client sent behind its
// last flight stay in the session's receive buffer for the first record read.
bool run_handshake(TlsSession& session) {
    ReceiveState& input = session.receive;
    const std::uint64_t started = monotonic_ms();
    // A connection opened in advance and left silent gives way soon (within
    // the first-byte limit: the session's own wait is shorter still); a client
    // that has begun gets the handshake's whole limit, counted from the accept.
    ReceiveLimit limit;
    limit.deadline_ms = started + std::min<std::uint64_t>(kClientLimits.first_byte_ms, kSecureReceiveTimeoutMs);
    std::size_t received = 0;
    for (;;) {
        const long got =
            receive_within(session.socket, input.buffer.data() + input.end, input.buffer.size() - input.end, limit);
        if (got <= 0) {
            return false;
        }
        limit.deadline_ms = started + kHandshakeTimeLimitMs;
        input.end += static_cast<std::size_t>(got);
        received += static_cast<std::size_t>(got);

        std::size_t consumed = 0;
        std::uint32_t status = kTlsOk;
        {
            const std::lock_guard<std::mutex> lock(session.engine_mutex);
            status = tls_accept_step(session.credentials, &session.context, input.buffer.data() + input.begin,
                                     input.end - input.begin, &consumed);
        }
        input.begin += consumed;
        if (status != kTlsOk && status != kTlsContinueNeeded && status != kTlsIncompleteMessage) {
            return false;  // no alert either: a stranger on this port learns nothing
        }
        if (!tls_send_pending(session)) {
            return false;
        }
        if (status == kTlsOk) {
            return true;
        }
        if (received > kHandshakeByteLimit || monotonic_ms() - started > kHandshakeTimeLimitMs) {
            return false;
        }
        // What is left is part of one record, which always fits behind the front.
        const std::size_t left = input.end - input.begin;
        std::memmove(input.buffer.data(), input.buffer.data() + input.begin, left);
        input.begin = 0;
        input.end = left;
    }
}

}  // namespace

bool tls_start_session(TlsSession& session, Socket socket, std::uint32_t peer, TlsCredentials* credentials) {
    reset_session(session, credentials);
    // A client that stops reading cannot hold its thread in a send.
    net_set_send_timeout(socket, kClientLimits.send_ms);
    session.socket = socket;
    if (run_handshake(session)) {
        // Receives outside any request limit keep the session's own timeout.
        net_set_receive_timeout(socket, kSecureReceiveTimeoutMs);
        char address[16] = {};
        net_address_text(peer, address);
        std::memcpy(session.client_address.data(), address, sizeof address);
        return true;
    }
    {
        const std::lock_guard<std::mutex> lock(session.engine_mutex);
        tls_context_free(session.context);
        session.context = nullptr;
    }
    session.socket = kInvalidSocket;
    return false;
}

void tls_shutdown(TlsSession& session) {
    if (session.context != nullptr) {
        // After a record failure the engine already holds its fatal alert, and
        // no close-notify follows it: either way the client hears why.
        {
            const std::lock_guard<std::mutex> lock(session.engine_mutex);
            tls_shutdown_token(session.context);
        }
        if (session.socket != kInvalidSocket) {
            tls_send_pending(session);
        }
        const std::lock_guard<std::mutex> lock(session.engine_mutex);
        tls_context_free(session.context);
        session.context = nullptr;
    }
    if (session.socket != kInvalidSocket) {
        // Request bytes left unread would turn the close into a reset that
        // can destroy the answer and the alert still in flight.
        net_close_after_response(session.socket);
        session.socket = kInvalidSocket;
    }
    session.ended = true;
    forget_received_bytes(session);
}

// Runs on the thread of a stop while the session's own thread may be inside
// a receive or a send on it: the close-notify goes out and the connection is
// shut, which wakes that thread, but the context, the buffers and the socket
// stay as they are for the process's end, which follows at once. Freeing them
// under the other thread's feet would crash the process instead of ending it.
void shutdown_tls_session_for_stop(TlsSession& session) {
    std::array<std::uint8_t, 1024> alert{};
    std::size_t count = 0;
    {
        const std::lock_guard<std::mutex> lock(session.engine_mutex);
        if (session.context == nullptr || session.ended) {
            return;
        }
        tls_shutdown_token(session.context);
        count = tls_take_output(session.context, alert.data(), alert.size());
        session.ended = true;
    }
    if (count > 0) {
        net_send(session.socket, alert.data(), count);
    }
    net_shutdown(session.socket);
}

}  // namespace bw
