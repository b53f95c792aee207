/*
 * Gives each address a bucket of tokens that refills with time and pays one token per handshake.
 * handshake_allowed finds the bucket, adds what the elapsed time earned, then charges it. Nothing
 * here locks, so calls sharing a limiter must not overlap.
 */
#include "server/handshake_limiter.h"

#include <algorithm>

namespace bw {

namespace {

constexpr std::uint64_t kTokenMilli = 1000;
constexpr std::uint64_t kBurstMilli = kHandshakeBurst * kTokenMilli;

HandshakeBucket& bucket_for(HandshakeLimiter& limiter, std::uint32_t address) {
    HandshakeBucket* oldest = &limiter.buckets[0];
    for (HandshakeBucket& bucket : limiter.buckets) {
        if (bucket.last_ms != 0 && bucket.address == address) return bucket;
        // Free entries hold 0, so they win over any used bucket.
        if (bucket.last_ms < oldest->last_ms) oldest = &bucket;
    }
    oldest->address = address;
    // Zero makes the caller fill the bucket with a whole burst, so the old address's tokens are
    // not inherited.
    oldest->last_ms = 0;
    return *oldest;
}

}  // namespace

bool handshake_allowed(HandshakeLimiter& limiter, std::uint32_t address, std::uint64_t now_ms) {
    HandshakeBucket& bucket = bucket_for(limiter, address);
    if (bucket.last_ms == 0) {
        bucket.tokens_milli = static_cast<std::uint32_t>(kBurstMilli);
    } else if (now_ms > bucket.last_ms) {
        // kHandshakesPerSecond tokens a second is as many thousandths a millisecond.
        const std::uint64_t refill = (now_ms - bucket.last_ms) * kHandshakesPerSecond;
        // 50 ms earn 50 * 20 = 1000 thousandths, one handshake; the cap of 40000 also keeps the
        // sum within 32 bits.
        bucket.tokens_milli = static_cast<std::uint32_t>(std::min(kBurstMilli, bucket.tokens_milli + refill));
    }
    bucket.last_ms = std::max<std::uint64_t>(now_ms, 1);
    if (bucket.tokens_milli < kTokenMilli) return false;
    bucket.tokens_milli -= static_cast<std::uint32_t>(kTokenMilli);
    return true;
}

}  // namespace bw
