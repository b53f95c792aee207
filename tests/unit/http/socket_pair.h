#pragma once
// A connected pair of local sockets: the channel under test owns the server
// end, the test plays the client on the other. A packet pair delivers exactly
// one sent piece per receive, so a client that sends one byte per call makes
// the server see one byte per receive.

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "service/client_channel.h"

namespace bw::test {

struct SocketPair {
    int server = -1;
    int client = -1;

    explicit SocketPair(int type = SOCK_STREAM) {
        int fds[2] = {-1, -1};
        if (socketpair(AF_UNIX, type, 0, fds) == 0) {
            server = fds[0];
            client = fds[1];
        }
    }
    ~SocketPair() {
        close_client();
        if (server >= 0) {
            ::close(server);
        }
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    void close_client() {
        if (client >= 0) {
            ::close(client);
            client = -1;
        }
    }
    void close_server() {
        if (server >= 0) {
            ::close(server);
            server = -1;
        }
    }
    void client_send(const std::string& bytes) const {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(n);
        }
    }
    // What the client receives until the server end is closed.
    std::string client_receive_all() const {
        std::string all;
        char piece[8192];
        for (int i = 0; i < 100000; ++i) {
            const ssize_t n = ::recv(client, piece, sizeof piece, 0);
            if (n <= 0) {
                break;
            }
            all.append(piece, static_cast<std::size_t>(n));
        }
        return all;
    }
};

// The client sends bytes one per send call on a thread of its own, then
// closes its end.
struct BytewiseClient {
    SocketPair& pair;
    std::thread thread;
    BytewiseClient(SocketPair& p, std::string bytes) : pair(p) {
        thread = std::thread([this, bytes = std::move(bytes)] {
            for (char c : bytes) {
                if (::send(pair.client, &c, 1, MSG_NOSIGNAL) != 1) {
                    break;
                }
            }
            pair.close_client();
        });
    }
    ~BytewiseClient() { thread.join(); }
    BytewiseClient(const BytewiseClient&) = delete;
    BytewiseClient& operator=(const BytewiseClient&) = delete;
};

inline void attach(ClientChannel& channel, const SocketPair& pair) {
    channel.socket = pair.server;
    channel.tls = nullptr;
    channel.begin = channel.end = 0;
}

}  // namespace bw::test
