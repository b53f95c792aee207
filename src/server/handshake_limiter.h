#pragma once
// New TLS handshakes cost the server far more than the client: each address
// may start kHandshakesPerSecond a second, with bursts of kHandshakeBurst (a
// browser opening its connections for page after page, each after the
// session's two idle seconds, never waits), and a flood from one address is
// refused at the accept without slowing the others.

#include <array>
#include <cstdint>

namespace bw {

inline constexpr std::uint32_t kHandshakesPerSecond = 20;
inline constexpr std::uint32_t kHandshakeBurst = 40;
// Addresses remembered at once; beyond them the one seen longest ago is
// forgotten (its bucket has refilled by then in all but a flood of addresses).
inline constexpr int kHandshakeAddressesMax = 256;

struct HandshakeBucket {
    std::uint32_t address = 0;
    std::uint64_t last_ms = 0;   // 0: the entry is free
    std::uint32_t tokens_milli = 0;  // handshakes left, in thousandths
};

struct HandshakeLimiter {
    std::array<HandshakeBucket, kHandshakeAddressesMax> buckets{};
};

// Whether address may start a handshake at now_ms (never 0); takes one
// handshake from its bucket when it may.
bool handshake_allowed(HandshakeLimiter& limiter, std::uint32_t address, std::uint64_t now_ms);

}  // namespace bw
