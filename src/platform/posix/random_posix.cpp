#include <sys/random.h>

#include <cerrno>

#include "platform/posix/error_map.h"
#include "platform/random.h"

namespace bw {

// The kernel's generator, which blocks only until it was seeded once after
// boot; a signal, or a request beyond what one call hands out, cuts a call
// short, so the rest is asked for again.
int secure_random(void* bytes, std::size_t count) {
    auto* next = static_cast<unsigned char*>(bytes);
    std::size_t left = count;
    while (left > 0) {
        const ssize_t got = getrandom(next, left, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return error_from_errno(errno);
        }
        next += got;
        left -= static_cast<std::size_t>(got);
    }
    return 0;
}

}  // namespace bw
