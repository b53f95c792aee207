// The console's grid and its lock: every positioned print goes through here.
#include "platform/common/console_screen.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/common/console_painter.h"
#include "platform/console.h"

namespace bw {

namespace {

std::recursive_mutex& screen_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// How deep the holder of the lock has taken it; read and written only with
// the lock held. The painter is asked once the outermost hold ends, so a
// print made of several writes is painted whole.
int g_lock_depth = 0;

ScreenDamage g_damage;

constexpr int kExitLockTries = 50;
constexpr auto kExitLockPause = std::chrono::milliseconds(5);

}  // namespace

void console_lock() {
    screen_mutex().lock();
    ++g_lock_depth;
}

void console_unlock() {
    if (--g_lock_depth == 0 && g_damage.any) painter_wake();
    screen_mutex().unlock();
}

ScreenDamage& console_damage() { return g_damage; }

// Tried in short steps rather than with a timed lock: the thread checker
// cannot follow a timed lock, and reads its unlock as a fault.
bool console_try_lock_for_exit() {
    for (int attempt = 0; attempt < kExitLockTries; ++attempt) {
        if (screen_mutex().try_lock()) {
            ++g_lock_depth;
            return true;
        }
        std::this_thread::sleep_for(kExitLockPause);
    }
    return false;
}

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
