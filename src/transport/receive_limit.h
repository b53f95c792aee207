#pragma once
// How long a client may take over what it sends and what it is sent. Every
// wait on a client is bounded by the request as a whole, not by each receive,
// so a slow client holds only its own connection: before every receive the
// socket is waited on for the time the limit still leaves, and a
// client that sends one byte at a time gains nothing by it.

#include <cstddef>
#include <cstdint>

#include "platform/net.h"

namespace bw {

struct ClientLimits {
    std::uint32_t first_byte_ms = 0;      // from the accept to the first byte
    std::uint32_t head_ms = 0;            // from a request's first byte to the end of its head
    std::uint32_t body_window_ms = 0;     // a body must bring body_window_bytes
    std::uint32_t body_window_bytes = 0;  //   within every window of this length
    std::uint32_t send_ms = 0;            // a send the client does not take within this fails
    std::uint32_t session_requests = 0;   // a secure session ends after this many requests
    std::uint32_t session_ms = 0;         //   or after this long, once its request is answered
};

// A phone on a slow Wi-Fi still sends far more than 16 KiB in 30 s; a browser
// that opened a connection it does not need gives it up after 3 s.
inline constexpr ClientLimits kClientLimits{
    .first_byte_ms = 3'000,
    .head_ms = 10'000,
    .body_window_ms = 30'000,
    .body_window_bytes = 16 * 1024,
    .send_ms = 30'000,
    .session_requests = 1000,
    .session_ms = 3'600'000,
};

// The limit on the receives of one stage of a request, on the monotonic clock.
struct ReceiveLimit {
    std::uint64_t deadline_ms = 0;         // 0: none but the socket's own timeout
    std::uint32_t after_first_byte_ms = 0; // non-zero: the first byte moves the deadline to its arrival plus this
    std::uint32_t window_ms = 0;           // non-zero: every window_bytes received move the
    std::uint32_t window_bytes = 0;        //   deadline to their arrival plus window_ms
    std::uint64_t window_received = 0;
};

// A request head: its first byte within first_byte_ms from now, the whole
// head within head_ms of that byte.
ReceiveLimit head_limit(std::uint32_t first_byte_ms, std::uint32_t head_ms);
// A body that must keep moving: window_bytes within every window_ms.
ReceiveLimit body_limit(std::uint32_t window_ms, std::uint32_t window_bytes);

// One receive of up to count bytes that ends by the limit's deadline: the
// count, 0 when the peer has closed, -1 on failure or once the deadline has
// passed. Updates the limit with what arrived.
long receive_within(Socket socket, void* buffer, std::size_t count, ReceiveLimit& limit);

}  // namespace bw
