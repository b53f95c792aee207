#pragma once
// An interface of getifaddrs in the form the address order takes.

#include <cstdint>

#include "platform/common/address_order.h"

namespace bw {

// Up means up and running: an interface without carrier has no one to serve.
InterfaceAddress interface_address(unsigned flags, std::uint32_t address);

}  // namespace bw
