#include "platform/common/address_order.h"

#include <algorithm>

namespace bw {

namespace {

// The address as a number, whatever the byte order of the machine.
std::uint32_t host_order(std::uint32_t network) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&network);
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

bool loopback(const InterfaceAddress& entry) {
    return entry.loopback || (host_order(entry.address) >> 24) == 127;
}

// Loopback rows before all others, then by numeric value.
bool comes_before(const InterfaceAddress& left, const InterfaceAddress& right) {
    if (loopback(left) != loopback(right)) {
        return loopback(left);
    }
    return host_order(left.address) < host_order(right.address);
}

}  // namespace

int order_address_table(std::span<InterfaceAddress> entries, std::uint32_t* rows, int capacity) {
    const auto kept_end =
        std::partition(entries.begin(), entries.end(), [](const InterfaceAddress& entry) { return entry.up; });
    std::sort(entries.begin(), kept_end, comes_before);
    int count = 0;
    for (auto entry = entries.begin(); entry != kept_end; ++entry) {
        // An address seen on an earlier interface is the same row again.
        const auto same = [&](const InterfaceAddress& other) { return other.address == entry->address; };
        if (std::any_of(entries.begin(), entry, same)) {
            continue;
        }
        if (count < capacity) {
            rows[count] = entry->address;
        }
        ++count;
    }
    return count;
}

}  // namespace bw
