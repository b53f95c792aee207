/*
 * Keeps two tallies, connections per address and connections running, in a table whose entries are
 * reused once their count falls to 0. Nothing here locks, so calls on the same counts must not
 * overlap.
 */
#include "server/connection_counts.h"

namespace bw {

namespace {

AddressCount* find_address(ConnectionCounts& counts, std::uint32_t address) {
    for (AddressCount& entry : counts.addresses) {
        // A freed entry keeps its old address, so the address alone would match it.
        if (entry.count > 0 && entry.address == address) return &entry;
    }
    return nullptr;
}

AddressCount* free_entry(ConnectionCounts& counts) {
    for (AddressCount& entry : counts.addresses) {
        if (entry.count == 0) return &entry;
    }
    return nullptr;
}

void release_address_share(ConnectionCounts& counts, std::uint32_t address) {
    if (AddressCount* entry = find_address(counts, address)) --entry->count;
}

}  // namespace

bool claim_address_share(ConnectionCounts& counts, std::uint32_t address) {
    AddressCount* entry = find_address(counts, address);
    if (entry == nullptr) {
        entry = free_entry(counts);
        if (entry == nullptr) return false;
        entry->address = address;
    }
    if (entry->count >= kAddressConnectionsMax) return false;
    ++entry->count;
    return true;
}

bool take_service_place(ConnectionCounts& counts) {
    if (counts.running >= kServiceConnectionsMax) return false;
    ++counts.running;
    return true;
}

bool admit_connection(ConnectionCounts& counts, std::uint32_t address) {
    // Looked at before the share is claimed: a refusal after it would leave that share counted.
    if (counts.running >= kServiceConnectionsMax) return false;
    if (!claim_address_share(counts, address)) return false;
    return take_service_place(counts);
}

void release_connection(ConnectionCounts& counts, std::uint32_t address) {
    // An address with no count changes nothing; a connection holding only its share must not come
    // here, as running would drop too.
    if (find_address(counts, address) == nullptr) return;
    release_address_share(counts, address);
    --counts.running;
}

}  // namespace bw
