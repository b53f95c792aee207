/*
 * Keeps a total and a small table of per-address counts, which admit_connection raises together
 * and release_connection lowers together. Callers must do their own locking.
 */
#include "service/connection_counts.h"

namespace bw {

namespace {

AddressCount* find_address(ConnectionCounts& counts, std::uint32_t address) {
    for (AddressCount& entry : counts.addresses) {
        // A freed entry keeps its old address, so the count must be tested too.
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

}  // namespace

bool admit_connection(ConnectionCounts& counts, std::uint32_t address) {
    if (counts.running >= kServiceConnectionsMax) return false;
    AddressCount* entry = find_address(counts, address);
    if (entry == nullptr) {
        // The counts add up to running, which is below 64 here, so at least one of the 64 entries
        // is free.
        entry = free_entry(counts);
        if (entry == nullptr) return false;
        entry->address = address;
    }
    // A new entry has count 0 and passes; the ninth connection of an address is refused.
    if (entry->count >= kAddressConnectionsMax) return false;
    ++entry->count;
    ++counts.running;
    return true;
}

void release_connection(ConnectionCounts& counts, std::uint32_t address) {
    AddressCount* entry = find_address(counts, address);
    if (entry == nullptr) return;
    --entry->count;
    --counts.running;
}

}  // namespace bw
