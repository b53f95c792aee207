/*
 * Fills a fresh AddressTable through net_address_table, whose result is kept in error.
 */
#include "console/address_table.h"

#include "platform/net.h"

namespace bw {

AddressTable read_address_table() {
    AddressTable table;
    table.error = net_address_table(table.rows.data(), kAddressTableCapacity, &table.row_count);
    return table;
}

}  // namespace bw
