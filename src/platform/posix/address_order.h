#pragma once
// How the PC's address table is put in order, apart from reading it, so the
// rules can be tried on any list of interfaces.

#include <cstdint>
#include <span>

namespace bw {

struct InterfaceAddress {
    unsigned flags = 0;          // the interface's IFF_ flags
    std::uint32_t address = 0;   // IPv4, network byte order
};

// Keeps the addresses of interfaces that are up and running, loopback first,
// then the others in ascending numeric order, each address once. Reorders
// entries in place; fills up to capacity rows (network byte order) and
// returns how many rows the whole table has.
int order_address_table(std::span<InterfaceAddress> entries, std::uint32_t* rows, int capacity);

}  // namespace bw
