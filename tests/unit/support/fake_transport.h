#pragma once
// A transport in memory for the channel's tests: each receive hands out the
// next scripted piece (cut to the receive's capacity, the rest kept for the
// next one), then the end or a failure; sends are gathered, and may be made
// to fail.

#include <cstddef>
#include <cstring>
#include <deque>
#include <string>

#include "transport/client_channel.h"

namespace bw::test {

struct FakeTransport {
    std::deque<std::string> pieces;
    long after_pieces = 0;  // what a receive returns once the pieces are gone: 0 (closed) or -1
    std::string sent;
    bool send_fails = false;
    int receives = 0;

    static long receive(void* context, Socket, char* into, std::size_t capacity, ReceiveLimit&) {
        FakeTransport& fake = *static_cast<FakeTransport*>(context);
        ++fake.receives;
        if (fake.pieces.empty()) return fake.after_pieces;
        std::string& piece = fake.pieces.front();
        const std::size_t count = piece.size() < capacity ? piece.size() : capacity;
        std::memcpy(into, piece.data(), count);
        piece.erase(0, count);
        if (piece.empty()) fake.pieces.pop_front();
        return static_cast<long>(count);
    }
    static int send(void* context, Socket, const char* bytes, std::size_t count) {
        FakeTransport& fake = *static_cast<FakeTransport*>(context);
        if (fake.send_fails) return -1;
        fake.sent.append(bytes, count);
        return 0;
    }

    void attach(ClientChannel& channel) {
        channel.transport.context = this;
        channel.transport.receive = receive;
        channel.transport.send = send;
        channel.begin = channel.end = 0;
    }
};

}  // namespace bw::test
