/*
 * Puts one buffer between a connection's transport and its readers, so bytes read ahead by one
 * reader are still there for the next. Filling appends behind the unread bytes, consuming advances
 * past them, and receiving drains them before it goes to the transport again. Sends bypass the
 * buffer.
 */
#include "transport/client_channel.h"

#include <algorithm>
#include <cstring>

namespace bw {
namespace {

long receive_into(ClientChannel& channel, char* into, std::size_t capacity) {
    const Transport& transport = channel.transport;
    return transport.receive(transport.context, channel.socket, into, capacity, channel.limit);
}

}  // namespace

long channel_fill(ClientChannel& channel) {
    // With nothing unread, both indexes restart at 0, so the whole buffer is free and no bytes
    // need moving.
    if (channel.begin == channel.end) {
        channel.begin = 0;
        channel.end = 0;
    }
    if (channel.end == channel.buffer.size()) {
        if (channel.begin == 0) {
            return -2;
        }
        // Moves only when the tail has no room: with begin 60000 and end 65536, 5536 bytes go to
        // the front and 60000 become free.
        const std::size_t unread = channel_buffered(channel);
        std::memmove(channel.buffer.data(), channel.buffer.data() + channel.begin, unread);
        channel.begin = 0;
        channel.end = unread;
    }
    const long got = receive_into(channel, channel.buffer.data() + channel.end,
                                  channel.buffer.size() - channel.end);
    if (got > 0) {
        channel.end += static_cast<std::size_t>(got);
    }
    return got;
}

long channel_receive(ClientChannel& channel, char* into, std::size_t capacity) {
    // Answered before any receive, so it neither waits nor uses up the limit; this 0 says nothing
    // about the peer.
    if (capacity == 0) {
        return 0;
    }
    const std::size_t buffered = channel_buffered(channel);
    if (buffered > 0) {
        const std::size_t count = std::min(buffered, capacity);
        std::memcpy(into, channel.buffer.data() + channel.begin, count);
        channel_consume(channel, count);
        return static_cast<long>(count);
    }
    return receive_into(channel, into, capacity);
}

void channel_consume(ClientChannel& channel, std::size_t count) {
    channel.begin += std::min(count, channel_buffered(channel));
    if (channel.begin == channel.end) {
        channel.begin = 0;
        channel.end = 0;
    }
}

int channel_send(ClientChannel& channel, const char* bytes, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    const Transport& transport = channel.transport;
    return transport.send(transport.context, channel.socket, bytes, count) == 0 ? 0 : -1;
}

}  // namespace bw
