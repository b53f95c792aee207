#include "platform/win32/address_order.h"

#include <winsock2.h>

#include <algorithm>

namespace bw {

namespace {

bool loopback(const AdapterAddress& entry) {
    return entry.loopback || (ntohl(entry.address) >> 24) == 127;
}

// Loopback rows before all others, then by numeric value.
bool comes_before(const AdapterAddress& left, const AdapterAddress& right) {
    if (loopback(left) != loopback(right)) {
        return loopback(left);
    }
    return ntohl(left.address) < ntohl(right.address);
}

}  // namespace

int order_address_table(std::span<AdapterAddress> entries, std::uint32_t* rows, int capacity) {
    const auto kept_end =
        std::partition(entries.begin(), entries.end(), [](const AdapterAddress& entry) { return entry.up; });
    std::sort(entries.begin(), kept_end, comes_before);
    int count = 0;
    for (auto entry = entries.begin(); entry != kept_end; ++entry) {
        // An address seen on an earlier adapter is the same row again.
        const auto same = [&](const AdapterAddress& other) { return other.address == entry->address; };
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
