#pragma once
// How the PC's address table is put in order, apart from reading it, so the
// rules can be tried on any list of adapters.

#include <cstdint>
#include <span>

namespace bw {

struct AdapterAddress {
    bool up = false;             // the adapter's operational status is "up"
    bool loopback = false;       // a software loopback adapter
    std::uint32_t address = 0;   // IPv4, network byte order
};

// Keeps the addresses of adapters that are up, loopback first (a 127.x.x.x
// address counts as loopback whatever its adapter), then the others in
// ascending numeric order, each address once. Reorders entries in place;
// fills up to capacity rows (network byte order) and returns how many rows
// the whole table has.
int order_address_table(std::span<AdapterAddress> entries, std::uint32_t* rows, int capacity);

}  // namespace bw
