#pragma once
#include <cstdint>

#include "console/screen_cursor.h"

namespace bw {

struct SecureServiceParams {
    std::uint32_t address = 0;  // network byte order
    ScreenCursor cursor;
};

// The secure service's accept thread; never returns while it serves.
void secure_service_thread(SecureServiceParams* params);

}  // namespace bw
