#pragma once
// How many connections a service serves at once, in all and per client
// address. A service serves at most kServiceConnectionsMax at once; one
// address may hold kAddressConnectionsMax connections, served or waiting for
// a place, so a single machine cannot take the service from the others.

#include <array>
#include <cstdint>

namespace bw {

inline constexpr int kServiceConnectionsMax = 64;
inline constexpr int kAddressConnectionsMax = 8;
// Connections accepted while the service is full wait outside it for a place
// (at most this many; the rest wait in the listen backlog).
inline constexpr int kWaitingConnectionsMax = 16;

struct AddressCount {
    std::uint32_t address = 0;
    int count = 0;  // 0: the entry is free
};

// Every counted connection holds one count of its address, so the table never
// needs more entries than the service serves and lets wait.
struct ConnectionCounts {
    int running = 0;
    std::array<AddressCount, kServiceConnectionsMax + kWaitingConnectionsMax> addresses{};
};

// Counts a new connection from address: its address's share, then its place
// in the service. False, counting nothing, when the address already holds its
// share or the service is full.
bool admit_connection(ConnectionCounts& counts, std::uint32_t address);
// Gives back the count of a connection admitted before.
void release_connection(ConnectionCounts& counts, std::uint32_t address);

// The two halves of admit_connection, for a connection that waits for its
// place. False, counting nothing, when the address holds its share.
bool claim_address_share(ConnectionCounts& counts, std::uint32_t address);
// False when the service is full.
bool take_service_place(ConnectionCounts& counts);

}  // namespace bw
