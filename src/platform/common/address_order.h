#pragma once
// How the PC's address table is put in order, apart from reading it, so the
// rules can be tried on any list of interfaces. Both backends read their
// system's table into this form.

#include <cstdint>
#include <span>

namespace bw {

struct InterfaceAddress {
    bool up = false;             // up and running (carrier present)
    bool loopback = false;       // a software loopback interface
    std::uint32_t address = 0;   // IPv4, network byte order
};

// Keeps the addresses of interfaces that are up, loopback first (a 127.x.x.x
// address counts as loopback whatever its interface), then the others in
// ascending numeric order, each address once. Reorders entries in place;
// fills up to capacity rows (network byte order) and returns how many rows
// the whole table has.
int order_address_table(std::span<InterfaceAddress> entries, std::uint32_t* rows, int capacity);

}  // namespace bw
