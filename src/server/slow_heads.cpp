/*
 * Finds the earliest wait that has lasted long enough, in one pass; on a tie the lower index wins.
 */
#include "server/slow_heads.h"

namespace bw {

int connection_to_close(std::span<const std::uint64_t> since_ms, std::uint64_t now_ms) {
    int chosen = -1;
    for (std::size_t i = 0; i < since_ms.size(); ++i) {
        const std::uint64_t since = since_ms[i];
        // Testing since > now_ms first keeps the unsigned subtraction from wrapping to a huge
        // wait.
        if (since == 0 || since > now_ms || now_ms - since < kHeadWaitBeforeCloseMs) continue;
        if (chosen < 0 || since < since_ms[static_cast<std::size_t>(chosen)]) chosen = static_cast<int>(i);
    }
    return chosen;
}

}  // namespace bw
