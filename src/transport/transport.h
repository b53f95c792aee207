#pragma once
// How a connection's bytes travel over its socket: straight (the plain
// service), or through a TLS session (the secure one). The channel reads and
// writes through the transport it was opened with and knows neither; a
// transport is chosen when the connection is opened, and the TLS one is made
// by the TLS subsystem (tls_transport in tls/tls_session.h).

#include <cstddef>

#include "platform/net.h"
#include "transport/receive_limit.h"

namespace bw {

// Up to capacity bytes within the limit: the count, 0 when the peer has
// closed, -1 on failure or once the limit ran out.
long socket_receive(void* context, Socket socket, char* into, std::size_t capacity, ReceiveLimit& limit);
// Sends all count bytes: 0, or -1.
int socket_send(void* context, Socket socket, const char* bytes, std::size_t count);

struct Transport {
    // The transport's own state (the TLS session); none for the plain socket.
    void* context = nullptr;
    // Same results as socket_receive and socket_send.
    long (*receive)(void* context, Socket socket, char* into, std::size_t capacity, ReceiveLimit& limit) =
        socket_receive;
    int (*send)(void* context, Socket socket, const char* bytes, std::size_t count) = socket_send;
    // The bytes are encrypted: the connection is the secure service's.
    bool encrypted = false;
};

// The plain socket: what a channel uses until it is given another.
inline Transport socket_transport() { return Transport{}; }

}  // namespace bw
