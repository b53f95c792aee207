// The console session this backend draws: its grid, and a console that
// draws nowhere.
#include "platform/console.h"
#include "platform/win32/console_session.h"

namespace bw {

ConsoleSession& console_session() {
    static ConsoleSession session;
    return session;
}

ConsoleGrid& console_session_grid() { return console_session().grid; }

// A screen buffer opened before stays with the session, so that
// console_restore can still give the console back; it is just not drawn on.
void console_open_offscreen() {
    ConsoleLockGuard guard;
    ConsoleSession& session = console_session();
    session.grid = ConsoleGrid{};
    session.drawing = false;
    console_damage() = ScreenDamage{};
}

// The console window closes with the process: nothing stays to read.
void console_leave_line(const char*) {}

}  // namespace bw
