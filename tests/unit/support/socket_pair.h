#pragma once
// A connected pair of sockets: the channel under test owns the server end,
// the test plays the client on the other. A packet pair delivers exactly one
// sent piece per receive, so a client that sends one byte per call makes the
// server see one byte per receive; not every system has one (ready() tells).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/net.h"
#include "transport/client_channel.h"
#include "support/test_os.h"

namespace bw::test {

struct SocketPair {
    Socket server = kInvalidSocket;
    Socket client = kInvalidSocket;

    explicit SocketPair(PairKind kind = PairKind::kStream) { connect_pair(kind, server, client); }
    ~SocketPair() {
        close_client();
        close_server();
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    bool ready() const { return server != kInvalidSocket && client != kInvalidSocket; }

    void close_client() {
        if (client != kInvalidSocket) {
            net_close(client);
            client = kInvalidSocket;
        }
    }
    // The client goes away for good: the server's next send fails.
    void drop_client() {
        if (client != kInvalidSocket) {
            close_as_gone(client);
            client = kInvalidSocket;
        }
    }
    void close_server() {
        if (server != kInvalidSocket) {
            net_close(server);
            server = kInvalidSocket;
        }
    }
    void client_send(const std::string& bytes) const { net_send(client, bytes.data(), bytes.size()); }
    // What the client receives until the server end is closed.
    std::string client_receive_all() const {
        std::string all;
        char piece[8192];
        for (int i = 0; i < 100000; ++i) {
            const long n = net_recv(client, piece, sizeof piece);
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
                if (net_send(pair.client, &c, 1) != 1) {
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

// Sends bytes in pieces of piece_size, one piece per interval, until all are
// sent, the server end is gone or the test stops it.
class DripClient {
public:
    DripClient(SocketPair& pair, std::string bytes, std::size_t piece_size, std::chrono::milliseconds interval)
        : thread_([&pair, bytes = std::move(bytes), piece_size, interval, this] {
              for (std::size_t at = 0; at < bytes.size() && !stop_; at += piece_size) {
                  const std::size_t count = std::min(piece_size, bytes.size() - at);
                  if (net_send(pair.client, bytes.data() + at, count) != static_cast<long>(count)) {
                      return;
                  }
                  std::this_thread::sleep_for(interval);
              }
          }) {}
    ~DripClient() {
        stop_ = true;
        thread_.join();
    }
    DripClient(const DripClient&) = delete;
    DripClient& operator=(const DripClient&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

inline void attach(ClientChannel& channel, const SocketPair& pair) {
    channel.socket = pair.server;
    channel.transport = socket_transport();
    channel.begin = channel.end = 0;
}

}  // namespace bw::test
