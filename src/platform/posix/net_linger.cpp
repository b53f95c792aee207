/*
 * Closes a socket without losing the response: closing with input unread can make TCP reset the
 * connection, so waiting input is first discarded, within a time and a byte limit.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/net.h"

namespace bw {

namespace {

constexpr auto kDrainTime = std::chrono::milliseconds(1000);
constexpr long kDrainBytes = 1 << 20;

}  // namespace

void net_close_after_response(Socket socket) {
    if (socket == kInvalidSocket) return;
    const int fd = static_cast<int>(socket);
    char scratch[16 * 1024];
    // The peek leaves its byte queued; no input, end of stream or an error goes straight to close.
    if (::recv(fd, scratch, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
        ::shutdown(fd, SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + kDrainTime;
        long drained = 0;
        while (drained < kDrainBytes) {
            // Recomputed each round, so a peer that trickles bytes cannot extend the deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
            const ssize_t got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (got <= 0) break;
            drained += got;
        }
    }
    ::close(fd);
}

}  // namespace bw
