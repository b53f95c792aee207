/*
 * Feeds made-up interface flags and addresses to the address ordering, so the outcome does not
 * depend on the network of the machine. The input is turned into entries one by one and then
 * ordered into a plain array, whose rows and returned count are compared with the expected list.
 */
#include <arpa/inet.h>
#include <net/if.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/posix/address_order.h"

namespace bw {
namespace {

constexpr unsigned kUp = IFF_UP | IFF_RUNNING;
constexpr unsigned kLoop = kUp | IFF_LOOPBACK;

// Builds the address in network byte order from its four parts, each of which must be 0 to 255.
std::uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return htonl((a << 24) | (b << 16) | (c << 8) | d);
}

// An interface as getifaddrs reports it: its flags and one address.
struct Flagged {
    unsigned flags;
    std::uint32_t address;
};

std::vector<InterfaceAddress> read_in(const std::vector<Flagged>& interfaces) {
    std::vector<InterfaceAddress> entries;
    for (const Flagged& item : interfaces) entries.push_back(interface_address(item.flags, item.address));
    return entries;
}

TEST(AddressOrderTest, Table) {
    struct Row {
        const char* what;
        std::vector<Flagged> entries;
        std::vector<std::uint32_t> expected;
    };
    const Row rows[] = {
        {"nothing up", {{IFF_UP, ip(10, 0, 0, 1)}, {IFF_RUNNING, ip(10, 0, 0, 2)}, {0, ip(10, 0, 0, 3)}}, {}},
        {"loopback first, others ascending by value, not by byte order",
         {{kUp, ip(192, 168, 1, 20)}, {kUp, ip(10, 0, 0, 255)}, {kLoop, ip(127, 0, 0, 1)},
          {kUp, ip(192, 168, 1, 3)}},
         {ip(127, 0, 0, 1), ip(10, 0, 0, 255), ip(192, 168, 1, 3), ip(192, 168, 1, 20)}},
        {"down and not running interfaces dropped",
         {{kUp, ip(192, 168, 1, 3)}, {IFF_UP, ip(10, 1, 1, 1)}, {kLoop, ip(127, 0, 0, 1)},
          {IFF_RUNNING | IFF_LOOPBACK, ip(127, 0, 0, 2)}},
         {ip(127, 0, 0, 1), ip(192, 168, 1, 3)}},
        {"an address on two interfaces is one row",
         {{kUp, ip(10, 0, 0, 5)}, {kLoop, ip(127, 0, 0, 1)}, {kUp, ip(10, 0, 0, 5)},
          {kLoop, ip(127, 0, 0, 1)}},
         {ip(127, 0, 0, 1), ip(10, 0, 0, 5)}},
        {"a 127 address on another interface still counts as loopback",
         {{kUp, ip(10, 0, 0, 5)}, {kUp, ip(127, 0, 1, 1)}, {kLoop, ip(127, 0, 0, 1)}},
         {ip(127, 0, 0, 1), ip(127, 0, 1, 1), ip(10, 0, 0, 5)}},
    };
    for (const Row& row : rows) {
        std::vector<InterfaceAddress> entries = read_in(row.entries);
        // Eight slots exceed the longest expected list, so the returned count stays within the
        // array when it is used as a range below.
        std::uint32_t out[8] = {};
        const int count = order_address_table(entries, out, 8);
        EXPECT_EQ(std::vector<std::uint32_t>(out, out + count), row.expected) << row.what;
    }
}

TEST(AddressOrderTest, CountsEveryRowButFillsOnlyCapacity) {
    std::vector<InterfaceAddress> entries;
    // Added from 6 down to 1, with loopback last, so the right order cannot come from the input
    // order.
    for (unsigned i = 6; i >= 1; --i) {
        entries.push_back(interface_address(kUp, ip(10, 0, 0, i)));
    }
    entries.push_back(interface_address(kLoop, ip(127, 0, 0, 1)));
    std::uint32_t out[5] = {};
    // Marks the slot just past the capacity of 4 passed below; it must survive the call.
    const std::uint32_t guard = 0xDEADBEEFu;
    out[4] = guard;
    EXPECT_EQ(order_address_table(entries, out, 4), 7);
    EXPECT_EQ(out[0], ip(127, 0, 0, 1));
    EXPECT_EQ(out[3], ip(10, 0, 0, 3));
    EXPECT_EQ(out[4], guard);
}

}  // namespace
}  // namespace bw
