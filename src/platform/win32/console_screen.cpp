// The console's grid and its lock: every positioned print goes through here.
#include <chrono>
#include <mutex>

#include "platform/console.h"
#include "platform/win32/console_session.h"

namespace bw {

namespace {

std::recursive_timed_mutex& screen_mutex() {
    static std::recursive_timed_mutex mutex;
    return mutex;
}

}  // namespace

ConsoleSession& console_session() {
    static ConsoleSession session;
    return session;
}

void console_lock() { screen_mutex().lock(); }
void console_unlock() { screen_mutex().unlock(); }

bool console_try_lock_for_exit() { return screen_mutex().try_lock_for(std::chrono::milliseconds(250)); }

// A screen buffer opened before stays with the session, so that
// console_restore can still give the console back; it is just not drawn on.
void console_open_offscreen() {
    ConsoleLockGuard guard;
    ConsoleSession& session = console_session();
    session.grid = ConsoleGrid{};
    session.drawing = false;
}

void console_set_position(std::int16_t column, std::int16_t row) {
    ConsoleLockGuard guard;
    console_session().grid.column = column;
    console_session().grid.row = row;
}

// The attribute travels with every cell drawn, so the buffer's own current
// attribute is never used.
void console_set_attribute(std::uint16_t attribute) {
    ConsoleLockGuard guard;
    console_session().grid.attribute = attribute;
}

std::uint16_t console_attribute() {
    ConsoleLockGuard guard;
    return console_session().grid.attribute;
}

void console_write(const char* bytes, std::size_t count) {
    ConsoleLockGuard guard;
    const GridSpan span = grid_write(console_session().grid, bytes, count);
    console_draw_span(span);
}

ConsoleCell console_cell(int column, int row) {
    ConsoleLockGuard guard;
    return grid_cell(console_session().grid, column, row);
}

}  // namespace bw
