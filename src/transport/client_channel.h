#pragma once
// One accepted client connection as the HTTP layer sees it: its socket and
// the transport its bytes take over it (see transport.h). Bytes received but not yet consumed wait in
// the channel's buffer, so the request reader can read in large pieces and
// hand what follows the header block to the body readers.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/net.h"
#include "transport/receive_limit.h"
#include "transport/transport.h"

namespace bw {

inline constexpr std::size_t kChannelBufferSize = 64 * 1024;

struct ClientChannel {
    Socket socket = kInvalidSocket;
    Transport transport;                // the plain socket unless opened with another
    std::array<char, 16> client_address{};
    std::array<char, kChannelBufferSize> buffer{};
    std::size_t begin = 0;              // unread bytes are buffer[begin, end)
    std::size_t end = 0;
    // Bounds the receives of the stage the request is in (its head, its
    // body); on the secure service the session's record reads obey it too.
    ReceiveLimit limit;
};

inline std::size_t channel_buffered(const ClientChannel& channel) { return channel.end - channel.begin; }

// Receives once more into the buffer behind the unread bytes (moving them to
// the front first when needed), within the channel's limit. Returns the count
// received, 0 when the peer has closed, -1 on failure or when the limit ran
// out; -2 when the buffer is full.
long channel_fill(ClientChannel& channel);

// Takes up to capacity bytes: the unread buffered bytes first, otherwise one
// receive straight into the caller's memory. Same results as channel_fill.
long channel_receive(ClientChannel& channel, char* into, std::size_t capacity);

// Drops count unread bytes from the front of the buffer.
void channel_consume(ClientChannel& channel, std::size_t count);

// Sends all bytes (as several TLS records when they do not fit one). 0, or -1.
int channel_send(ClientChannel& channel, const char* bytes, std::size_t count);

}  // namespace bw
