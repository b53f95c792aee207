#pragma once
// How many connections a service serves at once, in all and per client
// address. A service serves at most kServiceConnectionsMax at once (the rest
// wait in the listen backlog); one address may hold kAddressConnectionsMax of
// them, so a single machine cannot take the service from the others.

#include <array>
#include <cstdint>

namespace bw {

inline constexpr int kServiceConnectionsMax = 64;
inline constexpr int kAddressConnectionsMax = 8;

struct AddressCount {
    std::uint32_t address = 0;
    int count = 0;  // 0: the entry is free
};

// Every served connection holds one count of its address, so the table never
// needs more entries than the service serves connections.
struct ConnectionCounts {
    int running = 0;
    std::array<AddressCount, kServiceConnectionsMax> addresses{};
};

// Counts a new connection from address. False, counting nothing, when the
// address already holds its share or the service is full.
bool admit_connection(ConnectionCounts& counts, std::uint32_t address);
// Gives back the count of a connection admitted before.
void release_connection(ConnectionCounts& counts, std::uint32_t address);

}  // namespace bw
