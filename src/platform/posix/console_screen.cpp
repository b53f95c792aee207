// The console session this backend draws: its grid, and a console that
// draws nowhere.
#include "platform/console.h"
#include "platform/posix/console_session.h"

namespace bw {

ConsoleSession& console_session() {
    static ConsoleSession session;
    return session;
}

ConsoleGrid& console_session_grid() { return console_session().grid; }

void console_open_offscreen() {
    ConsoleLockGuard guard;
    console_session() = ConsoleSession{};
    console_damage() = ScreenDamage{};
}

}  // namespace bw
