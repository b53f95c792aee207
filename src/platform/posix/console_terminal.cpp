// The terminal the console is drawn on: taking it over (alternate screen,
// raw keys, title, size), painting the grid's changes, and giving it back.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/common/console_painter.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/posix/console_session.h"
#include "platform/posix/terminal_render.h"

namespace bw {

namespace {

std::atomic<bool> g_terminal_taken{false};
// Set once the program has drawn on a terminal: only then is a line left there.
std::atomic<bool> g_terminal_used{false};
termios g_saved_modes{};

// One buffer for every paint; only used with painter_output_lock() held.
TerminalBuffer& drawing_buffer() {
    static TerminalBuffer buffer;
    return buffer;
}

// What console_restore sends when the painter keeps the output lock.
TerminalBuffer& exit_buffer() {
    static TerminalBuffer buffer;
    return buffer;
}

void send(const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // the terminal is gone: nothing left to draw on
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void send_buffer(TerminalBuffer& buffer) {
    send(buffer.bytes.data(), buffer.length);
    buffer.length = 0;
    buffer.overflowed = false;
}

void read_terminal_size(ConsoleSession& session) {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        session.terminal_columns = size.ws_col;
        session.terminal_rows = size.ws_row;
    } else {
        session.terminal_columns = kConsoleColumns;
        session.terminal_rows = kConsoleRows;
    }
    session.layout = layout_screen(session.terminal_columns, session.terminal_rows, session.blocks,
                                   session.blocks_known);
}

// The title goes inside an escape sequence: only printable text may end up
// there.
void append_title(TerminalBuffer& buffer, const char* title) {
    buffer_append(buffer, "\x1b]0;");
    const auto* bytes = reinterpret_cast<const unsigned char*>(title);
    const std::size_t count = std::strlen(title) < 256 ? std::strlen(title) : 256;
    for (std::size_t at = 0; at < count;) {
        const std::size_t length = utf8_sequence_length(bytes + at, count - at);
        const bool c1_control = length == 2 && bytes[at] == 0xC2 && bytes[at + 1] < 0xA0;
        if (length > 0 && !c1_control) {
            buffer_append(buffer, title + at, length);
            at += length;
            continue;
        }
        if (bytes[at] >= 0x20 && bytes[at] < 0x7F) buffer_append(buffer, title + at, 1);
        ++at;
    }
    buffer_append(buffer, "\x07");
}

void append_resize_request(TerminalBuffer& buffer, const ConsoleSession& session) {
    if (session.terminal_columns >= kConsoleColumns && session.terminal_rows >= kConsoleRows) return;
    buffer_append(buffer, "\x1b[8;");
    const int rows = session.terminal_rows > kConsoleRows ? session.terminal_rows : kConsoleRows;
    const int columns = session.terminal_columns > kConsoleColumns ? session.terminal_columns : kConsoleColumns;
    char numbers[32];
    const int length = std::snprintf(numbers, sizeof numbers, "%d;%dt", rows, columns);
    buffer_append(buffer, numbers, static_cast<std::size_t>(length));
}

void append_write_position(TerminalBuffer& buffer, const ConsoleSession& session) {
    // The cursor is hidden; where the grid is rearranged it stays put.
    if (session.layout.kind != LayoutKind::kWhole) return;
    int column = session.grid.column;
    const int row = session.grid.row;
    if (row < 0 || row >= kConsoleRows || row >= session.terminal_rows) return;
    if (column < 0) column = 0;
    if (column >= session.terminal_columns) column = session.terminal_columns - 1;
    append_cursor_position(buffer, column, row);
}

// Keys arrive one by one and unechoed; Ctrl+C still interrupts. Ctrl+Z does
// not suspend: a stopped program would leave the terminal in this state.
termios raw_modes(const termios& saved) {
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    return raw;
}

void restore_at_exit() { console_restore(); }

// Renders what changed since the last paint, from the grid as it is now, and
// forgets it. With the console lock held.
void render_damage(TerminalBuffer& buffer) {
    ConsoleSession& session = console_session();
    ScreenDamage& damage = console_damage();
    if (!session.drawing || (!damage.any && !session.cursor_to_hide)) {
        damage = ScreenDamage{};
        return;
    }
    const int columns = session.terminal_columns;
    const int rows = session.terminal_rows;
    const std::size_t start = buffer.length;
    if (!damage.whole) {
        for (int row = 0; row < kConsoleRows; ++row) {
            const RowDamage& changed = damage.rows[static_cast<std::size_t>(row)];
            if (changed.end <= changed.first) continue;
            const GridSpan span{row, changed.first, changed.end - changed.first};
            render_span(buffer, session.grid, session.layout, span, columns, rows);
        }
    }
    // Changes that take more room than the screen itself are drawn as it.
    if (damage.whole || buffer.overflowed) {
        buffer.length = start;
        buffer.overflowed = false;
        render_screen(buffer, session.grid, session.layout, columns, rows);
    }
    if (session.cursor_to_hide) buffer_append(buffer, "\x1b[?25l");
    session.cursor_to_hide = false;
    append_write_position(buffer, session);
    damage = ScreenDamage{};
}

// The painter's paint: the terminal write happens with the console lock let
// go, so it holds up no thread that writes to the grid.
void paint_changes() {
    const std::lock_guard<std::mutex> sending(painter_output_lock());
    TerminalBuffer& buffer = drawing_buffer();
    {
        const ConsoleLockGuard guard;
        render_damage(buffer);
    }
    if (buffer.length > 0) send_buffer(buffer);
}

}  // namespace

int console_open(const char* title) {
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return kErrorInvalidHandle;
    const std::lock_guard<std::mutex> sending(painter_output_lock());
    ConsoleLockGuard guard;
    ConsoleSession& session = console_session();
    if (session.drawing) return kErrorNone;

    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return kErrorInvalidHandle;
    const termios raw = raw_modes(saved);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return kErrorIoDevice;
    g_saved_modes = saved;
    static const bool registered = std::atexit(restore_at_exit) == 0;
    (void)registered;
    const int error = painter_start(paint_changes);
    if (error != kErrorNone) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
        return error;
    }

    read_terminal_size(session);
    TerminalBuffer& buffer = drawing_buffer();
    buffer_append(buffer, "\x1b[22;0t");   // keep the old title to give it back
    buffer_append(buffer, "\x1b[?1049h");  // alternate screen
    append_title(buffer, title);
    append_resize_request(buffer, session);
    buffer_append(buffer, "\x1b[?7l");     // no wrap at the right margin
    render_screen(buffer, session.grid, session.layout, session.terminal_columns, session.terminal_rows);
    append_write_position(buffer, session);
    console_damage() = ScreenDamage{};
    session.drawing = true;
    g_terminal_taken = true;
    g_terminal_used = true;
    send_buffer(buffer);
    return kErrorNone;
}

// What was drawn and not yet painted is sent before the terminal is given
// back. A thread stuck holding the console lock, or the painter stuck sending,
// is waited for a moment only: the terminal is given back regardless.
void console_restore() {
    if (!g_terminal_taken.exchange(false)) return;
    painter_stop();
    const bool sending = painter_try_lock_output_for_exit();
    const bool locked = console_try_lock_for_exit();
    TerminalBuffer& buffer = sending ? drawing_buffer() : exit_buffer();
    if (locked) render_damage(buffer);
    console_session().drawing = false;
    buffer_append(buffer, "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l\x1b[23;0t");
    send_buffer(buffer);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
    if (locked) console_unlock();
    if (sending) painter_output_lock().unlock();
}

void console_leave_line(const char* text) {
    if (!g_terminal_used.load() || g_terminal_taken.load()) return;
    send(text, std::strlen(text));
    send("\n", 1);
}

void console_hide_cursor() {
    ConsoleLockGuard guard;
    ConsoleSession& session = console_session();
    if (!session.drawing) return;
    session.cursor_to_hide = true;
    painter_wake();
}

void console_draw_span(const GridSpan& span) {
    const ConsoleSession& session = console_session();
    if (!session.drawing || span.count == 0) return;
    ScreenDamage& damage = console_damage();
    damage_cells(damage, span.row, span.first_column, span.count);
    // A bottom line's corners depend on the cells above them.
    for (int column = span.first_column; column < span.first_column + span.count; ++column) {
        if (grid_cell(session.grid, column, span.row + 1).attribute & 0x0400) {
            damage_cells(damage, span.row + 1, span.first_column, span.count);
            break;
        }
    }
}

void console_redraw() {
    ConsoleLockGuard guard;
    ConsoleSession& session = console_session();
    if (!session.drawing) return;
    read_terminal_size(session);
    damage_whole(console_damage());
}

void console_set_blocks(const ScreenBlocks& blocks) {
    {
        ConsoleLockGuard guard;
        ConsoleSession& session = console_session();
        session.blocks = blocks;
        session.blocks_known = true;
        session.layout = layout_screen(session.terminal_columns, session.terminal_rows, session.blocks, true);
    }
    console_redraw();
}

}  // namespace bw

