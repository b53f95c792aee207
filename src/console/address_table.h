#pragma once
// The PC's IPv4 address table as the header screen sees it: a row count and
// room for four rows. The first row (the loopback) is never offered.

#include <array>
#include <cstdint>

namespace bw {

inline constexpr int kAddressTableCapacity = 4;

struct AddressTable {
    int error = 0;      // non-zero: the table could not be read
    int row_count = 0;  // may exceed the capacity: the table did not fit
    std::array<std::uint32_t, kAddressTableCapacity> rows{};  // network byte order
};

AddressTable read_address_table();

}  // namespace bw
