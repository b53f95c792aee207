#include <array>

#include "console/activity.h"
#include "console/messages.h"
#include "log/access_log.h"
#include "log/log_directory.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fs.h"

namespace bw {

int build_log_paths(AccessLog& log) {
    // No profile leaves the text empty, and the chain is tried from "/".
    std::array<char, 512> profile{};
    profile_directory(profile.data(), profile.size());
    // The date is read once: a run past midnight keeps its first day's files.
    if (make_log_directory(log, profile.data(), utc_time(unix_time_now())) == 0) {
        return 0;
    }
    {
        ConsoleLockGuard hold;
        print_message(kMsgCannotCreateLogDir);
    }
    fatal_wait();
    return -1;
}

}  // namespace bw
