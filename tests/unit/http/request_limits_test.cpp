// The limits on a client that sends slowly or not at all, with short limits
// over a socket pair: the reader gives up by the request's deadline, not by
// a timeout that each trickled byte would renew.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "http/request_head_reader.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "socket_pair.h"

namespace bw {
namespace {

using std::chrono::milliseconds;

// Sends bytes in pieces of piece_size, one piece per interval, until all are
// sent, the server end is gone or the test stops it.
class DripClient {
public:
    DripClient(test::SocketPair& pair, std::string bytes, std::size_t piece_size, milliseconds interval)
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

struct Timed {
    int result = 0;
    std::uint64_t elapsed_ms = 0;
};

// Timed from when the limit was set, as the limit itself counts.
Timed read_head_timed(ClientChannel& channel, std::uint64_t started) {
    HttpRequest request{};
    HeaderTable headers{};
    Timed timed;
    const HeadReading reading = read_request_head(channel, kPlainHeadRules, request, headers);
    timed.result = reading.line != 0 ? reading.line : 100 + reading.fields;
    timed.elapsed_ms = monotonic_ms() - started;
    return timed;
}

constexpr std::uint32_t kFirstByteMs = 150;
constexpr std::uint32_t kHeadMs = 400;

// Each row trickles a head that would take far longer than the limit allows.
TEST(RequestLimits, AHeadIsDueWithinItsLimitFromItsFirstByte) {
    const std::string endless_line = "GET /" + std::string(240, 'a');
    const std::string endless_headers = "GET / HTTP/1.1\r\n" + std::string(200, 'H') + ": v\r\nX: ";
    struct Row {
        const char* label;
        std::string bytes;  // empty: the client sends nothing
        milliseconds interval;
        int result;  // the reader's answer: the line's code, or 100 + the headers' code
        std::uint64_t at_least_ms;
        std::uint64_t at_most_ms;
    };
    const Row rows[] = {
        {"silent client", "", milliseconds(10), -2, kFirstByteMs, kFirstByteMs + 700},
        {"request line a byte at a time", endless_line, milliseconds(30), -2, kHeadMs, kHeadMs + 700},
        {"header lines a byte at a time", endless_headers, milliseconds(5), 110, kHeadMs, kHeadMs + 700},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        test::SocketPair pair;
        auto channel = std::make_unique<ClientChannel>();
        test::attach(*channel, pair);
        const std::uint64_t started = monotonic_ms();
        channel->limit = head_limit(kFirstByteMs, kHeadMs);
        DripClient client(pair, row.bytes, 1, row.interval);
        const Timed timed = read_head_timed(*channel, started);
        EXPECT_EQ(timed.result, row.result);
        EXPECT_GE(timed.elapsed_ms, row.at_least_ms);
        EXPECT_LE(timed.elapsed_ms, row.at_most_ms);
        pair.close_server();
    }
}

// The first byte may come late within its limit; the head then has its own.
TEST(RequestLimits, AHeadThatComesInTimeIsRead) {
    test::SocketPair pair;
    auto channel = std::make_unique<ClientChannel>();
    test::attach(*channel, pair);
    const std::uint64_t started = monotonic_ms();
    channel->limit = head_limit(kFirstByteMs, kHeadMs);
    std::thread late([&pair] {
        std::this_thread::sleep_for(milliseconds(kFirstByteMs - 50));
        pair.client_send("GET / HTTP/1.1\r\n");
        std::this_thread::sleep_for(milliseconds(kHeadMs - 100));
        pair.client_send("Host: a\r\n\r\n");
    });
    const Timed timed = read_head_timed(*channel, started);
    late.join();
    EXPECT_EQ(timed.result, 100);
}

// The limit is kept by waiting before the receive, never by the socket's
// receive timeout: after a limit ran out the socket is as it was, and a
// receive outside any limit (a secure session between requests) still waits
// the session's own time.
TEST(RequestLimits, ALimitThatRunsOutLeavesTheSocketsOwnTimeoutAlone) {
    test::SocketPair pair;
    ASSERT_EQ(net_set_receive_timeout(pair.server, 3000), 0);
    ReceiveLimit limit = head_limit(200, kHeadMs);
    char byte = 0;
    EXPECT_EQ(receive_within(pair.server, &byte, 1, limit), -1);
    std::thread late([&pair] {
        std::this_thread::sleep_for(milliseconds(600));
        pair.client_send("x");
    });
    EXPECT_EQ(net_recv(pair.server, &byte, 1), 1);
    late.join();
    EXPECT_EQ(byte, 'x');
}

// A body must bring window_bytes within every window: a slow but steady
// sender is never cut off, a trickle is within one window.
TEST(RequestLimits, ABodyMustKeepMoving) {
    constexpr std::uint32_t kWindowMs = 300;
    constexpr std::uint32_t kWindowBytes = 1000;
    struct Row {
        const char* label;
        std::size_t piece;
        milliseconds interval;
        std::size_t total;
        bool complete;
    };
    const Row rows[] = {
        // A window's worth every 100 ms, for five windows.
        {"steady", kWindowBytes, milliseconds(100), 15 * kWindowBytes, true},
        // 10 bytes per 20 ms: 150 bytes a window.
        {"trickle", 10, milliseconds(20), 100000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        test::SocketPair pair;
        auto channel = std::make_unique<ClientChannel>();
        test::attach(*channel, pair);
        channel->limit = body_limit(kWindowMs, kWindowBytes);
        const std::uint64_t started = monotonic_ms();
        std::size_t received = 0;
        {
            DripClient client(pair, std::string(row.total, 'b'), row.piece, row.interval);
            char piece[4096];
            while (received < row.total) {
                const long got = channel_receive(*channel, piece, sizeof piece);
                if (got <= 0) break;
                received += static_cast<std::size_t>(got);
            }
            pair.close_server();
        }
        const std::uint64_t elapsed = monotonic_ms() - started;
        EXPECT_EQ(received == row.total, row.complete) << received;
        if (!row.complete) {
            EXPECT_LT(received, kWindowBytes);
            EXPECT_GE(elapsed, kWindowMs);
            EXPECT_LE(elapsed, kWindowMs + 700);
        }
    }
}

}  // namespace
}  // namespace bw
