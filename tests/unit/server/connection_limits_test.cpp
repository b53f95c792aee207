// The per-address share of a service, the connection that makes room at the
// cap and the per-address handshake rate.
#include <gtest/gtest.h>

#include <vector>

#include "server/connection_counts.h"
#include "server/handshake_limiter.h"
#include "server/slow_heads.h"

namespace bw {
namespace {

// The two values differ only in their top byte, so counting that ignored this byte would take both
// for one address.
constexpr std::uint32_t kPhone = 0x0A00000A;
constexpr std::uint32_t kLaptop = 0x0B00000A;

TEST(ConnectionCounts, OneAddressGetsItsShareAndTheOthersTheRest) {
    ConnectionCounts counts;
    for (int i = 0; i < kAddressConnectionsMax; ++i) EXPECT_TRUE(admit_connection(counts, kPhone)) << i;
    EXPECT_FALSE(admit_connection(counts, kPhone));
    EXPECT_TRUE(admit_connection(counts, kLaptop));
    // The refused attempt leaves no trace: a full share for one address plus one connection for
    // the other.
    EXPECT_EQ(counts.running, kAddressConnectionsMax + 1);

    // An ended connection gives its address one place back.
    release_connection(counts, kPhone);
    EXPECT_TRUE(admit_connection(counts, kPhone));
    // One release frees exactly one place, which the line above has used up again.
    EXPECT_FALSE(admit_connection(counts, kPhone));
}

TEST(ConnectionCounts, TheServiceIsFullAtItsCapWhateverTheAddresses) {
    ConnectionCounts counts;
    // Each address from 1 up holds a single connection, so the refusal after the loop comes from
    // the cap and not from a share.
    std::uint32_t address = 1;
    for (int i = 0; i < kServiceConnectionsMax; ++i) ASSERT_TRUE(admit_connection(counts, address++)) << i;
    EXPECT_FALSE(admit_connection(counts, address));
    EXPECT_EQ(counts.running, kServiceConnectionsMax);
    // Address 1 was the first one admitted, so it has a place to give back, and the address just
    // refused gets it.
    release_connection(counts, 1);
    EXPECT_TRUE(admit_connection(counts, address));
}

TEST(ConnectionCounts, ReleasingAnAddressNeverCountedChangesNothing) {
    ConnectionCounts counts;
    ASSERT_TRUE(admit_connection(counts, kPhone));
    release_connection(counts, kLaptop);
    EXPECT_EQ(counts.running, 1);
    release_connection(counts, kPhone);
    // The second release finds nothing left to give back. A total of -1 here would later let one
    // connection too many in at the cap.
    release_connection(counts, kPhone);
    EXPECT_EQ(counts.running, 0);
}

// A waiting connection's share is counted before it has a place.
TEST(ConnectionCounts, AWaitingConnectionHoldsItsAddressShareWithoutAPlace) {
    ConnectionCounts counts;
    // Claiming counts against the address alone; the total moves only when a place is taken.
    for (int i = 0; i < kAddressConnectionsMax; ++i) ASSERT_TRUE(claim_address_share(counts, kPhone));
    EXPECT_FALSE(claim_address_share(counts, kPhone));
    EXPECT_EQ(counts.running, 0);
    EXPECT_TRUE(take_service_place(counts));
    release_connection(counts, kPhone);
    EXPECT_TRUE(claim_address_share(counts, kPhone));
}

TEST(SlowHeads, TheLongestHeadWaitPastTheThresholdIsClosed) {
    constexpr std::uint64_t kNow = 100'000;
    // The latest start that is already long enough at kNow; kLong + 1 is one millisecond short. A
    // start of 0 means no wait for a head, though it is the smallest number. Among several, the
    // earliest other start wins: kLong - 900 gives index 2. A start after kNow must not wrap round
    // to a huge unsigned wait.
    constexpr std::uint64_t kLong = kNow - kHeadWaitBeforeCloseMs;
    struct Row {
        const char* what;
        std::vector<std::uint64_t> since;
        int chosen;
    } rows[] = {
        {"no connection", {}, -1},
        {"none waits for a head", {0, 0, 0}, -1},
        {"a wait just short", {kLong + 1}, -1},
        {"a wait just long enough", {0, kLong}, 1},
        {"the longest of several", {kLong - 5, 0, kLong - 900, kLong + 500, kLong - 20}, 2},
        {"busy ones are never chosen", {0, kLong + 1, 0}, -1},
        {"a start after now is no wait", {kNow + 5, kLong}, 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(connection_to_close(row.since, kNow), row.chosen) << row.what;
    }
}

// All tries carry the same time, so nothing refills between them and the result is the number of
// whole tokens held, up to tries.
int allowed_in_a_row(HandshakeLimiter& limiter, std::uint32_t address, std::uint64_t now_ms, int tries) {
    int allowed = 0;
    for (int i = 0; i < tries; ++i) allowed += handshake_allowed(limiter, address, now_ms) ? 1 : 0;
    return allowed;
}

TEST(HandshakeLimiter, ABurstPassesAFloodIsCutAndTheRateRefills) {
    HandshakeLimiter limiter;
    const std::uint64_t start = 5'000;
    EXPECT_EQ(allowed_in_a_row(limiter, kPhone, start, 100), static_cast<int>(kHandshakeBurst));
    // Another address is not slowed by the flood.
    EXPECT_EQ(allowed_in_a_row(limiter, kLaptop, start, 5), 5);
    // Tokens come back at the rate, whole ones only.
    const std::uint64_t token_ms = 1000 / kHandshakesPerSecond;
    // Failed tries must not restart the refill, or the single token due one millisecond later
    // would not be there.
    EXPECT_EQ(allowed_in_a_row(limiter, kPhone, start + token_ms - 1, 5), 0);
    EXPECT_EQ(allowed_in_a_row(limiter, kPhone, start + token_ms, 5), 1);
    // The token from the line above is spent, so exactly one second's worth has come back.
    EXPECT_EQ(allowed_in_a_row(limiter, kPhone, start + token_ms + 1000, 100), static_cast<int>(kHandshakesPerSecond));
    // A long pause refills no more than the burst.
    EXPECT_EQ(allowed_in_a_row(limiter, kPhone, start + 3'600'000, 100), static_cast<int>(kHandshakeBurst));
}

TEST(HandshakeLimiter, AFullTableForgetsTheAddressSeenLongestAgo) {
    HandshakeLimiter limiter;
    EXPECT_EQ(allowed_in_a_row(limiter, kPhone, 1'000, 100), static_cast<int>(kHandshakeBurst));
    // These addresses are all seen at 2'000, after the phone's 1'000, so the last one finds the
    // table full and pushes the phone out. Were it still remembered, the phone would have only
    // 1001 ms of refill at 2'001.
    for (int i = 0; i < kHandshakeAddressesMax; ++i) {
        ASSERT_TRUE(handshake_allowed(limiter, 0x01000000u + static_cast<std::uint32_t>(i), 2'000));
    }
    // The flooding address was the oldest: forgotten, it starts with a whole burst.
    EXPECT_EQ(allowed_in_a_row(limiter, kPhone, 2'001, 100), static_cast<int>(kHandshakeBurst));
}

}  // namespace
}  // namespace bw
