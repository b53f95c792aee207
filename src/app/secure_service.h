#pragma once
#include <cstdint>

#include "console/screen_cursor.h"
#include "platform/net.h"

namespace bw {

struct SecureServiceParams {
    std::uint32_t address = 0;  // network byte order
    ScreenCursor cursor;
    Socket listener = kInvalidSocket;  // listening on port 443 unless bind_error
    int bind_error = 0;
};

// The secure service's accept thread; never returns while it serves.
void secure_service_thread(SecureServiceParams* params);

}  // namespace bw
