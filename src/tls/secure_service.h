#pragma once
#include <cstdint>

#include "console/screen_cursor.h"
#include "platform/net.h"

namespace bw {

struct SecureServiceParams {
    std::uint32_t address = 0;  // network byte order
    ScreenCursor cursor;
    Socket listener = kInvalidSocket;  // bound and listening on port 443
};

// The secure service's thread body; never returns while it serves.
void secure_service_thread(SecureServiceParams* params);

}  // namespace bw
