/*
 * Turns interface flags into the facts the address order takes; both the up and running bits must
 * be set.
 */
#include "platform/posix/address_order.h"

#include <net/if.h>

namespace bw {

InterfaceAddress interface_address(unsigned flags, std::uint32_t address) {
    const unsigned wanted = IFF_UP | IFF_RUNNING;
    return InterfaceAddress{(flags & wanted) == wanted, (flags & IFF_LOOPBACK) != 0, address};
}

}  // namespace bw
