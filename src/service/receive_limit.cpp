/*
 * Bounds socket receives by a deadline that moves as data arrives. head_limit and body_limit set
 * up the state, and receive_within reads and updates it on each call, so one ReceiveLimit must be
 * kept for the whole head or body.
 */
#include "service/receive_limit.h"

#include "platform/clock.h"
#include "platform/errors.h"

namespace bw {

ReceiveLimit head_limit(std::uint32_t first_byte_ms, std::uint32_t head_ms) {
    ReceiveLimit limit;
    limit.deadline_ms = monotonic_ms() + first_byte_ms;
    limit.after_first_byte_ms = head_ms;
    return limit;
}

// The client must send window_bytes within each window_ms, or the deadline passes.
ReceiveLimit body_limit(std::uint32_t window_ms, std::uint32_t window_bytes) {
    ReceiveLimit limit;
    limit.deadline_ms = monotonic_ms() + window_ms;
    limit.window_ms = window_ms;
    limit.window_bytes = window_bytes;
    return limit;
}

long receive_within(Socket socket, void* buffer, std::size_t count, ReceiveLimit& limit) {
    long got = 0;
    for (;;) {
        if (limit.deadline_ms != 0) {
            const std::uint64_t now = monotonic_ms();
            if (now >= limit.deadline_ms) {
                return -1;
            }
            // A timeout of 0 would mean none at all.
            const std::uint64_t left = limit.deadline_ms - now;
            // Set anew on each pass, as the time left shrinks. It is at least 1 here, because the
            // deadline was tested above.
            net_set_receive_timeout(socket, static_cast<unsigned>(left));
        }
        got = net_recv(socket, buffer, count);
        // A system timer may end the wait a moment before the deadline (the
        // Windows one ticks coarsely): the client still has the rest of it.
        const bool early_timeout = got < 0 && limit.deadline_ms != 0 && net_last_error() == kSocketTimedOut &&
                                   monotonic_ms() < limit.deadline_ms;
        if (!early_timeout) {
            break;
        }
    }
    // A closed or failed receive earns no more time, and a deadline of 0 means no limit to move.
    if (got <= 0 || limit.deadline_ms == 0) {
        return got;
    }
    if (limit.after_first_byte_ms != 0) {
        limit.deadline_ms = monotonic_ms() + limit.after_first_byte_ms;
        // Cleared so that the switch happens once; otherwise each further byte would extend the
        // head's time.
        limit.after_first_byte_ms = 0;
    }
    if (limit.window_ms != 0) {
        limit.window_received += static_cast<std::uint64_t>(got);
        // With a window of 1000 bytes, receives of 600 and 500 make 1100: a new window starts and
        // the extra 100 are not carried over.
        if (limit.window_received >= limit.window_bytes) {
            limit.deadline_ms = monotonic_ms() + limit.window_ms;
            limit.window_received = 0;
        }
    }
    return got;
}

}  // namespace bw
