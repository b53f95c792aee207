// The console the grid is drawn on: getting one (a new window, or the
// console the process already has), a screen buffer of its own with grid
// lines enabled, painting the grid's changes, and giving the console back.
//
// A terminal hosting the console through a pseudo console (Windows Terminal)
// gets the grid lines as characters, is asked for the whole screen as a VT
// terminal is, and the buffer it resizes is laid out and drawn again from
// the grid: at the next paint, or by the size watcher when nothing is drawn
// meanwhile.
//
// Under Wine, a program started from a terminal is already attached to a
// console that Wine draws on that terminal, even a windowed one: AllocConsole
// then fails with ERROR_ACCESS_DENIED and the program draws on that console.
// Wine draws the active screen buffer's characters and colours on the
// terminal (not grid lines or underline) and the title as the terminal's
// title. Without a terminal (and without a display), Wine's new console has
// no usable buffer: the first buffer call fails with ERROR_INVALID_HANDLE,
// which console_open reports as the failure to make the console.
#include <windows.h>

#include <array>
#include <atomic>
#include <string>

#include "platform/common/console_painter.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/thread.h"
#include "platform/win32/console_glyph.h"
#include "platform/win32/console_session.h"
#include "platform/win32/error_map.h"
#include "platform/win32/wide_text.h"

namespace bw {

namespace {

constexpr DWORD kGridWorldwide = 0x0010;  // ENABLE_LVB_GRID_WORLDWIDE
constexpr DWORD kProcessedOutput = 0x0001;  // ENABLE_PROCESSED_OUTPUT
constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING

std::atomic<bool> g_console_taken{false};

// The buffer that was active before ours, to give back.
HANDLE g_previous_screen = INVALID_HANDLE_VALUE;

// The buffer's size at the last paint, on a terminal, which resizes the
// buffer with its window; only used with the console lock held.
COORD g_drawn_size{0, 0};

// How long the size watcher waits between looks at the buffer's size, and
// the stack it reserves.
constexpr DWORD kSizeLookPauseMs = 250;
constexpr std::size_t kWatcherStackBytes = 256 * 1024;

// Whether the size watcher runs; written by console_open, which starts it,
// and by the watcher as it ends, both with the console lock held.
bool g_watching_size = false;

// The cells one paint sends, at their places on the grid, and which of each
// row's cells go; filled with the console lock held and sent with it let go,
// both with painter_output_lock() held.
struct Paint {
    std::array<CHAR_INFO, kConsoleColumns * kConsoleRows> cells{};
    std::array<RowDamage, kConsoleRows> rows{};
    HANDLE screen = INVALID_HANDLE_VALUE;
    COORD cursor{-1, -1};  // X < 0: the cursor stays
};

Paint& the_paint() {
    static Paint paint;
    return paint;
}

bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

void close_handle(HANDLE& handle) {
    if (valid(handle)) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

// The title is shown by the system, or by Wine inside a terminal escape
// sequence: only printable characters go there.
void set_title(const char* title) {
    std::wstring wide;
    if (!wide_from_utf8(title, wide)) return;
    std::wstring printable;
    for (const wchar_t unit : wide) {
        if (unit >= 0x20 && (unit < 0x7F || unit >= 0xA0)) printable.push_back(unit);
    }
    SetConsoleTitleW(printable.c_str());
}

// The window can be neither maximised nor resized: the screen is laid out
// for one size. A console without a window (one drawn only on a terminal)
// has nothing to fix, nor has a pseudo console's stand-in window.
void fix_window_size(ConsoleHost host) {
    if (host != ConsoleHost::kConsoleWindow) return;
    HWND window = GetConsoleWindow();
    if (window == nullptr) return;
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    SetWindowLongW(window, GWL_STYLE, style & ~static_cast<LONG>(WS_MAXIMIZEBOX | WS_THICKFRAME));
}

// The active buffer before ours, opened by name: the standard output may
// have been redirected away from the console, and under Wine the standard
// output a terminal's console hands down always means the active buffer,
// whichever it is.
void remember_previous_screen() {
    g_previous_screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
}

int at_least(int value, int least) { return value < least ? least : value; }
int at_most(int value, int most) { return value > most ? most : value; }

// The buffer holds at least the whole grid, and the window shows as much of
// it as the screen allows. A window larger than the screen (under Wine: the
// terminal) would be cut, so it grows only up to the largest size.
int make_room(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen, &info)) return last_windows_error();
    int columns = info.dwSize.X;
    int rows = info.dwSize.Y;
    if (columns < kConsoleColumns || rows < kConsoleRows) {
        const COORD size{static_cast<SHORT>(at_least(columns, kConsoleColumns)),
                         static_cast<SHORT>(at_least(rows, kConsoleRows))};
        if (SetConsoleScreenBufferSize(screen, size)) {
            columns = size.X;
            rows = size.Y;
        }
    }
    const COORD largest = GetLargestConsoleWindowSize(screen);
    const int window_columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int window_rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    const int width = at_most(at_most(at_least(window_columns, kConsoleColumns), largest.X), columns);
    const int height = at_most(at_most(at_least(window_rows, kConsoleRows), largest.Y), rows);
    if (width > window_columns || height > window_rows) {
        const SMALL_RECT window{0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(height - 1)};
        SetConsoleWindowInfo(screen, TRUE, &window);
    }
    return kErrorNone;
}

// AllocConsole points the standard streams at the new console. When that
// console cannot be drawn on, a stream the program was started with (a file
// or a pipe) is where the failure can still be seen.
struct StandardStreams {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
};

StandardStreams standard_streams() {
    return StandardStreams{GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE)};
}

void give_back_redirected_streams(const StandardStreams& streams) {
    if (valid(streams.input)) SetStdHandle(STD_INPUT_HANDLE, streams.input);
    if (valid(streams.output)) SetStdHandle(STD_OUTPUT_HANDLE, streams.output);
}

// Grid lines and underline on every code page; no processed output and no
// wrapping (writes place whole cells anyway). On a terminal the buffer
// processes VT sequences, for the size request; the cells are written with
// WriteConsoleOutputW, which no output mode touches.
int open_screen_buffer(HANDLE& screen, ConsoleHost host) {
    screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (!valid(screen)) {
        screen = INVALID_HANDLE_VALUE;
        return last_windows_error();
    }
    if (host != ConsoleHost::kTerminal || !SetConsoleMode(screen, kGridWorldwide | kProcessedOutput | kVirtualTerminal)) {
        SetConsoleMode(screen, kGridWorldwide);
    }
    const int error = make_room(screen);
    if (error != kErrorNone) close_handle(screen);
    return error;
}

// A wide character's halves are drawn from its first cell.
CHAR_INFO drawn_cell_at(const ConsoleSession& session, int column, int row) {
    const ConsoleCell here = layout_cell(session.grid, session.layout, column, row);
    DrawnCell cell;
    if (here.continuation) {
        const ConsoleCell lead = layout_cell(session.grid, session.layout, column - 1, row);
        cell = lead.continuation || lead.length == 0 ? DrawnCell{L' ', here.attribute} : wide_cell(lead, true);
    } else if (layout_cell(session.grid, session.layout, column + 1, row).continuation) {
        cell = wide_cell(here, false);
    } else {
        cell = drawn_cell(here, layout_cell(session.grid, session.layout, column, row - 1), session.host);
    }
    CHAR_INFO drawn{};
    drawn.Char.UnicodeChar = cell.character;
    drawn.Attributes = cell.attribute;
    return drawn;
}

// Takes the cells [first, end) of one row into the paint.
void take_cells(const ConsoleSession& session, Paint& paint, int row, int first, int end) {
    for (int column = first; column < end; ++column) {
        paint.cells[static_cast<std::size_t>(row * kConsoleColumns + column)] = drawn_cell_at(session, column, row);
    }
    paint.rows[static_cast<std::size_t>(row)] = RowDamage{first, end};
    paint.screen = session.screen;
}

// The console's cursor follows the write position, clipped to the last
// column as a write leaves it when it runs past the edge.
void take_cursor(const ConsoleSession& session, Paint& paint) {
    int column = session.grid.column;
    const int row = session.grid.row;
    paint.screen = session.screen;
    paint.cursor = COORD{-1, -1};
    if (row < 0 || row >= kConsoleRows) return;
    if (column < 0) column = 0;
    if (column >= kConsoleColumns) column = kConsoleColumns - 1;
    paint.cursor = COORD{static_cast<short>(column), static_cast<short>(row)};
}

// One call per row, so that a row is never seen half drawn; one block around
// rows far apart would send every cell between them again.
void send_paint(Paint& paint) {
    for (int row = 0; row < kConsoleRows; ++row) {
        RowDamage& cells = paint.rows[static_cast<std::size_t>(row)];
        if (cells.end <= cells.first) continue;
        SMALL_RECT region{static_cast<short>(cells.first), static_cast<short>(row), static_cast<short>(cells.end - 1),
                          static_cast<short>(row)};
        WriteConsoleOutputW(paint.screen, paint.cells.data() + row * kConsoleColumns, COORD{kConsoleColumns, 1},
                            COORD{static_cast<short>(cells.first), 0}, &region);
        cells = RowDamage{};
    }
    if (paint.cursor.X >= 0) SetConsoleCursorPosition(paint.screen, paint.cursor);
    paint.cursor = COORD{-1, -1};
}

COORD buffer_size(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen, &info)) return COORD{0, 0};
    return info.dwSize;
}

bool same_size(COORD a, COORD b) { return a.X == b.X && a.Y == b.Y; }

// A terminal gives the buffer its window's size: the grid is laid out for it.
void lay_out_for(ConsoleSession& session, COORD size) {
    if (session.host != ConsoleHost::kTerminal) {
        session.layout = ScreenLayout{};
        return;
    }
    session.layout = layout_screen(size.X, size.Y, session.blocks, session.blocks_known);
}

// A terminal shows the buffer in its window, whatever the buffer's size: the
// terminal is asked to grow to the whole screen, as the Linux backend asks
// its terminal (CSI 8 ; rows ; columns t). A terminal that stays smaller
// shows the part of the screen its window holds, and one the user resizes
// gets the grid laid out and drawn again (relay_out_if_resized).
void ask_for_whole_screen(HANDLE screen) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen, &info)) return;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns >= kConsoleColumns && rows >= kConsoleRows) return;
    // A host that takes no VT sequences would show the request as text.
    // (Wine takes the mode but not the sequence.)
    DWORD mode = 0;
    if (!GetConsoleMode(screen, &mode) || (mode & kVirtualTerminal) == 0) return;
    const std::wstring request = L"\x1b[8;" + std::to_wstring(at_least(rows, kConsoleRows)) + L";" +
                                 std::to_wstring(at_least(columns, kConsoleColumns)) + L"t";
    DWORD written = 0;
    WriteConsoleW(screen, request.data(), static_cast<DWORD>(request.size()), &written, nullptr);
}

// A terminal resizes the buffer with its window and may drop cells doing so:
// a new size gets the grid laid out for it and painted again whole.
void relay_out_if_resized(ConsoleSession& session) {
    const COORD size = buffer_size(session.screen);
    if (size.X <= 0 || size.Y <= 0 || same_size(size, g_drawn_size)) return;
    g_drawn_size = size;
    lay_out_for(session, size);
    damage_whole(console_damage());
}

// Takes what changed since the last paint into the paint, from the grid as
// it is now, and forgets it. With the console lock held.
void take_damage(ConsoleSession& session, Paint& paint) {
    ScreenDamage& damage = console_damage();
    if (session.drawing && session.host == ConsoleHost::kTerminal) {
        relay_out_if_resized(session);
        // Rearranged blocks: the cells of a change may show anywhere.
        if (damage.any && session.layout.kind != LayoutKind::kWhole) damage_whole(damage);
    }
    if (!session.drawing || !damage.any) {
        damage = ScreenDamage{};
        return;
    }
    for (int row = 0; row < kConsoleRows; ++row) {
        const RowDamage& changed = damage.rows[static_cast<std::size_t>(row)];
        if (damage.whole) {
            take_cells(session, paint, row, 0, kConsoleColumns);
        } else if (changed.end > changed.first) {
            take_cells(session, paint, row, changed.first, changed.end);
        }
    }
    take_cursor(session, paint);
    damage = ScreenDamage{};
}

// The painter's paint: the console write happens with the console lock let
// go, so it holds up no thread that writes to the grid.
void paint_changes() {
    const std::lock_guard<std::mutex> sending(painter_output_lock());
    Paint& paint = the_paint();
    {
        const ConsoleLockGuard guard;
        take_damage(console_session(), paint);
    }
    send_paint(paint);
}

// At console_open, before the painter runs.
void paint_whole_grid(ConsoleSession& session) {
    Paint& paint = the_paint();
    for (int row = 0; row < kConsoleRows; ++row) take_cells(session, paint, row, 0, kConsoleColumns);
    take_cursor(session, paint);
    send_paint(paint);
}

// A resize event would wait in the console's input, which is read only when
// the program asks for a key (and reading it here would take those keys), so
// the size is looked at instead, a few times a second: a window resized while
// nothing is drawn gets the screen laid out for it all the same. The watcher
// ends when the grid is no longer drawn on a terminal.
void watch_size(void*) {
    for (;;) {
        Sleep(kSizeLookPauseMs);
        const ConsoleLockGuard guard;
        ConsoleSession& session = console_session();
        if (!session.drawing || session.host != ConsoleHost::kTerminal) {
            g_watching_size = false;
            return;
        }
        relay_out_if_resized(session);
    }
}

}  // namespace

int console_open(const char* title) {
    const std::lock_guard<std::mutex> sending(painter_output_lock());
    ConsoleLockGuard guard;
    ConsoleSession& session = console_session();
    if (session.drawing) return kErrorNone;

    const StandardStreams streams = standard_streams();
    // A console that already exists (ERROR_ACCESS_DENIED) is the one to draw
    // on; any other failure shows in the buffer calls below.
    AllocConsole();
    const ConsoleHost host = current_console_host();
    set_title(title);
    fix_window_size(host);
    remember_previous_screen();

    HANDLE screen = INVALID_HANDLE_VALUE;
    int error = open_screen_buffer(screen, host);
    if (error == kErrorNone) {
        error = painter_start(paint_changes);
        if (error != kErrorNone) close_handle(screen);
    }
    if (error != kErrorNone) {
        close_handle(g_previous_screen);
        give_back_redirected_streams(streams);
        return error;
    }
    session.screen = screen;
    session.host = host;
    if (host == ConsoleHost::kTerminal) {
        // The grid is drawn after the request, over it where a host shows
        // the sequence as text after all.
        SetConsoleActiveScreenBuffer(screen);
        ask_for_whole_screen(screen);
        g_drawn_size = buffer_size(screen);
        lay_out_for(session, g_drawn_size);
        paint_whole_grid(session);
        // Without a watcher the screen still follows the terminal at each
        // paint.
        if (!g_watching_size) {
            g_watching_size = thread_start_detached(watch_size, nullptr, kWatcherStackBytes) == 0;
        }
    } else {
        paint_whole_grid(session);
        SetConsoleActiveScreenBuffer(screen);
    }
    console_damage() = ScreenDamage{};
    session.drawing = true;
    g_console_taken = true;
    return kErrorNone;
}

// The only console state to give back is the active buffer: the one before
// ours shows again, with its own modes and cursor, and what goes to the
// standard output after this (a start-up failure) shows on it. What was
// drawn and not yet painted is painted first, when the painter lets it.
void console_restore() {
    if (!g_console_taken.exchange(false)) return;
    painter_stop();
    const bool sending = painter_try_lock_output_for_exit();
    const bool locked = console_try_lock_for_exit();
    ConsoleSession& session = console_session();
    if (sending && locked) {
        take_damage(session, the_paint());
        send_paint(the_paint());
    }
    session.drawing = false;
    if (valid(g_previous_screen)) SetConsoleActiveScreenBuffer(g_previous_screen);
    // The painter, or a thread holding the lock, may still use the handles.
    if (sending && locked) {
        close_handle(session.screen);
        close_handle(g_previous_screen);
    }
    if (locked) console_unlock();
    if (sending) painter_output_lock().unlock();
}

void console_hide_cursor() {
    ConsoleLockGuard guard;
    const ConsoleSession& session = console_session();
    if (!session.drawing) return;
    CONSOLE_CURSOR_INFO cursor{};
    if (!GetConsoleCursorInfo(session.screen, &cursor)) return;
    cursor.bVisible = FALSE;
    SetConsoleCursorInfo(session.screen, &cursor);
}

void console_draw_span(const GridSpan& span) {
    const ConsoleSession& session = console_session();
    if (!session.drawing || span.count == 0) return;
    ScreenDamage& damage = console_damage();
    damage_cells(damage, span.row, span.first_column, span.count);
    // On a terminal, a bottom line's corners depend on the cells above them.
    if (session.host == ConsoleHost::kTerminal) damage_cells(damage, span.row + 1, span.first_column, span.count);
}

void console_set_blocks(const ScreenBlocks& blocks) {
    ConsoleLockGuard guard;
    ConsoleSession& session = console_session();
    session.blocks = blocks;
    session.blocks_known = true;
    if (!session.drawing || session.host != ConsoleHost::kTerminal) return;
    g_drawn_size = buffer_size(session.screen);
    lay_out_for(session, g_drawn_size);
    // Every cell the buffer holds of the grid is painted again, blank where
    // the layout shows nothing.
    damage_whole(console_damage());
}

}  // namespace bw
