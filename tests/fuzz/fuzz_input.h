#pragma once
// What the fuzz targets share: a failed check that libFuzzer records as a
// crash, the cutting of an input into pieces, and a local packet socket pair
// that hands those pieces to a channel one receive at a time.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "transport/client_channel.h"

namespace bw::fuzz {

inline void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// An input that says where it is cut: its first byte counts the cut bytes
// that follow (0 to 15, the count modulo 16), each the length of one piece (a
// zero byte: 256); the rest is the payload. The last piece takes whatever the
// cuts leave, so the pieces always cover the payload exactly.
struct CutInput {
    std::vector<std::size_t> pieces;
    std::string_view payload;
};

inline CutInput cut_input(std::string_view input) {
    CutInput cut;
    if (input.empty()) return cut;
    const std::size_t cuts = std::min<std::size_t>(static_cast<unsigned char>(input[0]) % 16, input.size() - 1);
    cut.payload = input.substr(1 + cuts);
    std::size_t left = cut.payload.size();
    for (std::size_t i = 0; i < cuts && left > 0; ++i) {
        const std::size_t wanted = static_cast<unsigned char>(input[1 + i]) == 0 ? 256 : static_cast<unsigned char>(input[1 + i]);
        const std::size_t piece = std::min(wanted, left);
        cut.pieces.push_back(piece);
        left -= piece;
    }
    if (left > 0) cut.pieces.push_back(left);
    return cut;
}

// A packet pair delivers one sent piece per receive. The pieces are all sent
// up front and the sending side shut, so the channel's receives end in a
// close once they are used up, never in a wait.
class PiecePair {
public:
    PiecePair() {
        int fds[2] = {-1, -1};
        check(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0, "socketpair");
        server_ = fds[0];
        client_ = fds[1];
    }
    ~PiecePair() {
        ::close(server_);
        ::close(client_);
    }
    PiecePair(const PiecePair&) = delete;
    PiecePair& operator=(const PiecePair&) = delete;

    void send_and_shut(const CutInput& cut) {
        std::size_t at = 0;
        for (const std::size_t piece : cut.pieces) {
            const ssize_t sent = ::send(client_, cut.payload.data() + at, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
            check(sent == static_cast<ssize_t>(piece), "a piece fits the socket");
            at += piece;
        }
        ::shutdown(client_, SHUT_WR);
    }
    void attach(ClientChannel& channel) const {
        channel.socket = server_;
        channel.transport = bw::socket_transport();
        channel.begin = channel.end = 0;
    }

private:
    int server_ = -1;
    int client_ = -1;
};

}  // namespace bw::fuzz
