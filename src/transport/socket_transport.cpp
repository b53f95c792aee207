/*
 * Carries bytes straight over the socket, ignoring the context; any negative receive becomes -1
 * and a partial send counts as failed.
 */
#include "transport/transport.h"

namespace bw {

long socket_receive(void*, Socket socket, char* into, std::size_t capacity, ReceiveLimit& limit) {
    const long got = receive_within(socket, into, capacity, limit);
    return got < 0 ? -1 : got;
}

int socket_send(void*, Socket socket, const char* bytes, std::size_t count) {
    return net_send(socket, bytes, count) == static_cast<long>(count) ? 0 : -1;
}

}  // namespace bw
