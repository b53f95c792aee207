#include "transport/receive_limit.h"

#include "platform/clock.h"

namespace bw {

ReceiveLimit head_limit(std::uint32_t first_byte_ms, std::uint32_t head_ms) {
    ReceiveLimit limit;
    limit.deadline_ms = monotonic_ms() + first_byte_ms;
    limit.after_first_byte_ms = head_ms;
    return limit;
}

ReceiveLimit body_limit(std::uint32_t window_ms, std::uint32_t window_bytes) {
    ReceiveLimit limit;
    limit.deadline_ms = monotonic_ms() + window_ms;
    limit.window_ms = window_ms;
    limit.window_bytes = window_bytes;
    return limit;
}

namespace {

// Waited out before receiving, never by the socket's receive timeout: a
// receive that timeout ends leaves a Windows socket unusable. What waits
// already is taken without a wait: a body arriving fast costs one call per
// receive, not two.
long receive_by_deadline(Socket socket, void* buffer, std::size_t count, std::uint64_t deadline_ms) {
    for (;;) {
        const std::uint64_t now = monotonic_ms();
        if (now >= deadline_ms) {
            return -1;
        }
        const long got = net_recv_waiting(socket, buffer, count);
        if (got != kNothingWaiting) {
            return got;
        }
        // A system timer may end the wait a moment before the deadline (the
        // Windows one ticks coarsely), and the clock counts whole
        // milliseconds: the wait takes one more, and an early end waits again.
        const int ready = net_wait_readable(socket, static_cast<unsigned>(deadline_ms - now) + 1);
        if (ready < 0) {
            return -1;
        }
        if (ready > 0) {
            return net_recv(socket, buffer, count);
        }
    }
}

}  // namespace

long receive_within(Socket socket, void* buffer, std::size_t count, ReceiveLimit& limit) {
    const long got = limit.deadline_ms != 0 ? receive_by_deadline(socket, buffer, count, limit.deadline_ms)
                                            : net_recv(socket, buffer, count);
    if (got <= 0 || limit.deadline_ms == 0) {
        return got;
    }
    if (limit.after_first_byte_ms != 0) {
        limit.deadline_ms = monotonic_ms() + limit.after_first_byte_ms;
        limit.after_first_byte_ms = 0;
    }
    if (limit.window_ms != 0) {
        limit.window_received += static_cast<std::uint64_t>(got);
        if (limit.window_received >= limit.window_bytes) {
            limit.deadline_ms = monotonic_ms() + limit.window_ms;
            limit.window_received = 0;
        }
    }
    return got;
}

}  // namespace bw
