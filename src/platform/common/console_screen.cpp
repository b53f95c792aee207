// The console's grid and its lock: every positioned print goes through here.
#include "platform/common/console_screen.h"

#include <chrono>
#include <mutex>

#include "platform/console.h"

namespace bw {

namespace {

std::recursive_timed_mutex& screen_mutex() {
    static std::recursive_timed_mutex mutex;
    return mutex;
}

}  // namespace

void console_lock() { screen_mutex().lock(); }
void console_unlock() { screen_mutex().unlock(); }

bool console_try_lock_for_exit() { return screen_mutex().try_lock_for(std::chrono::milliseconds(250)); }

void console_set_position(std::int16_t column, std::int16_t row) {
    ConsoleLockGuard guard;
    console_session_grid().column = column;
    console_session_grid().row = row;
}

void console_position(std::int16_t* column, std::int16_t* row) {
    ConsoleLockGuard guard;
    *column = console_session_grid().column;
    *row = console_session_grid().row;
}

// The attribute travels with every cell of the grid, so a backend never needs
// a current attribute of its own.
void console_set_attribute(std::uint16_t attribute) {
    ConsoleLockGuard guard;
    console_session_grid().attribute = attribute;
}

std::uint16_t console_attribute() {
    ConsoleLockGuard guard;
    return console_session_grid().attribute;
}

void console_write(const char* bytes, std::size_t count) {
    ConsoleLockGuard guard;
    const GridSpan span = grid_write(console_session_grid(), bytes, count);
    console_draw_span(span);
}

ConsoleCell console_cell(int column, int row) {
    ConsoleLockGuard guard;
    return grid_cell(console_session_grid(), column, row);
}

}  // namespace bw
