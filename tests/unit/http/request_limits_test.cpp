// The head's limits on a client that sends slowly or not at all, with short
// limits over a socket pair: the reader gives up by the request's deadline,
// not by a timeout that each trickled byte would renew.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "http/request_head_reader.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "support/socket_pair.h"

namespace bw {
namespace {

using std::chrono::milliseconds;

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
        test::DripClient client(pair, row.bytes, 1, row.interval);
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

}  // namespace
}  // namespace bw
