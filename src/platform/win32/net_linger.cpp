/*
 * Closes a connection without losing the answer just sent: closing a socket with unread input
 * resets it, which can discard that answer, so waiting input is first read and dropped, within
 * limits of time and bytes.
 */
#include <winsock2.h>

#include <chrono>

#include "platform/net.h"

namespace bw {

namespace {

constexpr auto kDrainTime = std::chrono::milliseconds(1000);
constexpr long kDrainBytes = 1 << 20;

// Waits up to the time left for bytes to read; false when none came.
bool readable_within(SOCKET socket, std::chrono::milliseconds left) {
    fd_set waiting;
    FD_ZERO(&waiting);
    FD_SET(socket, &waiting);
    timeval limit{};
    // 250 ms left becomes 0 s and 250000 us.
    limit.tv_sec = static_cast<long>(left.count() / 1000);
    limit.tv_usec = static_cast<long>((left.count() % 1000) * 1000);
    return select(0, &waiting, nullptr, nullptr, &limit) > 0;
}

}  // namespace

void net_close_after_response(Socket socket) {
    if (socket == kInvalidSocket) return;
    const SOCKET handle = static_cast<SOCKET>(socket);
    u_long waiting = 0;
    if (ioctlsocket(handle, FIONREAD, &waiting) == 0 && waiting > 0) {
        // Tells the peer the answer is complete, so it can close its side and end the drain early.
        shutdown(handle, SD_SEND);
        char scratch[16 * 1024];
        const auto deadline = std::chrono::steady_clock::now() + kDrainTime;
        long drained = 0;
        while (drained < kDrainBytes) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The deadline stays fixed, so trickling bytes cannot extend it; recv alone could
            // block past it.
            if (left.count() <= 0 || !readable_within(handle, left)) break;
            const int got = recv(handle, scratch, sizeof scratch, 0);
            if (got <= 0) break;
            drained += got;
        }
    }
    closesocket(handle);
}

}  // namespace bw
