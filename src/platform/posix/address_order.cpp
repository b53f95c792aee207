#include "platform/posix/address_order.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>

namespace bw {

namespace {

bool usable(const InterfaceAddress& entry) {
    const unsigned wanted = IFF_UP | IFF_RUNNING;
    return (entry.flags & wanted) == wanted;
}

bool loopback(const InterfaceAddress& entry) {
    return (entry.flags & IFF_LOOPBACK) != 0 || (ntohl(entry.address) >> 24) == 127;
}

// Loopback rows before all others, then by numeric value.
bool comes_before(const InterfaceAddress& left, const InterfaceAddress& right) {
    if (loopback(left) != loopback(right)) {
        return loopback(left);
    }
    return ntohl(left.address) < ntohl(right.address);
}

}  // namespace

int order_address_table(std::span<InterfaceAddress> entries, std::uint32_t* rows, int capacity) {
    const auto kept_end = std::partition(entries.begin(), entries.end(), usable);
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
