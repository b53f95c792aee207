// The limits on a client's receives, with short limits over a socket pair:
// a deadline kept by waiting before each receive, not by a timeout that
// each trickled byte would renew.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/net.h"
#include "support/socket_pair.h"
#include "transport/client_channel.h"
#include "transport/receive_limit.h"

namespace bw {
namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t kHeadMs = 400;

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
            test::DripClient client(pair, std::string(row.total, 'b'), row.piece, row.interval);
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
