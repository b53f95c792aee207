#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/random.h"
#include "platform/win32/error_map.h"

namespace bw {

// The system's preferred generator needs no algorithm handle of its own.
int secure_random(void* bytes, std::size_t count) {
    auto* next = static_cast<unsigned char*>(bytes);
    std::size_t left = count;
    while (left > 0) {
        // One call fills at most what a ULONG counts.
        const auto part = static_cast<ULONG>(std::min<std::size_t>(left, 1u << 30));
        const NTSTATUS status = BCryptGenRandom(nullptr, next, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0) return error_from_windows(static_cast<unsigned long>(status));
        next += part;
        left -= part;
    }
    return 0;
}

}  // namespace bw
