#pragma once
// The console the program draws on: one grid of character cells, each with a
// 16-bit attribute (colours, grid lines, underline), one write position and
// one current attribute, plus key input and the window title.
//
// Attribute bits: foreground blue 0x1, green 0x2, red 0x4, intensity 0x8;
// background blue 0x10, green 0x20, red 0x40, intensity 0x80; grid line along
// the top edge 0x0400, the left edge 0x0800, the right edge 0x1000;
// underline 0x8000.
//
// Writes place each character in as many cells as it takes (text_width.h),
// left to right, never wrap (what does not fit before the last column is
// dropped, a wide character whole) and never interpret control bytes. The
// second cell of a wide character is marked as its continuation; combining
// marks join the cell of the character they follow. Each call is atomic; a
// positioned print made of several calls holds console_lock() across them.

#include <array>
#include <cstddef>
#include <cstdint>

namespace bw {

inline constexpr int kConsoleColumns = 120;
inline constexpr int kConsoleRows = 30;

// The activity frame is drawn with grid lines on blank cells in the light
// grey on black of plain text: its corners carry two edges.
inline constexpr std::uint16_t kPlainTextAttribute = 0x0007;
inline constexpr std::uint16_t kFrameTopLeftCell = 0x0C07;
inline constexpr std::uint16_t kFrameTopCell = 0x0407;
inline constexpr std::uint16_t kFrameTopRightCell = 0x1407;
inline constexpr std::uint16_t kFrameLeftCell = 0x0807;
inline constexpr std::uint16_t kFrameRightCell = 0x1007;

struct ConsoleCell {
    // The bytes written to the cell: one byte, or one character's UTF-8
    // sequence followed by those of the marks that join it.
    std::array<char, 16> text{};
    std::uint8_t length = 0;      // 0: never written (blank), or a continuation
    bool continuation = false;    // the right half of the wide character on its left
    std::uint16_t attribute = 0;
};

// A block of cells: on the program's grid, or on the terminal that shows it.
struct ScreenRect {
    int column = 0;
    int row = 0;
    int columns = 0;
    int rows = 0;  // 0: none
};

// Where the screen's blocks lie on the grid, as the program drew them. A
// terminal smaller than the grid shows these blocks alone, laid out to fit.
struct ScreenBlocks {
    ScreenRect title;
    ScreenRect address_line;  // the line that says the address follows
    ScreenRect url;           // the address to open
    ScreenRect secure;        // the HTTPS address, the fingerprint's heading and rows
    ScreenRect qr;            // the QR code with its quiet zone
    int qr_quiet = 0;         // modules of quiet zone on every side of the symbol in qr
    ScreenRect stop;          // how to stop the program
    ScreenRect activity;      // the activity area, up to the last column inside its frame
    // The record of what arrived, where the program keeps it on the grid;
    // a smaller terminal shows as many of its rows as it has room for.
    ScreenRect record;
};

// Tells the console where the blocks are, once they are all drawn; until
// then a smaller terminal shows the grid's top left as it is.
void console_set_blocks(const ScreenBlocks& blocks);

// Opens the program's console on the terminal the program was started in and
// sets its title. Returns 0, or an error code when there is no terminal to
// draw on (standard input or output is not a terminal).
int console_open(const char* title);

// Opens a console that draws nowhere: the grid alone, for tests.
void console_open_offscreen();

// Gives the terminal back as it was found (main screen, cursor, modes). Safe
// to call more than once and from the exit paths.
void console_restore();

// After console_restore: leaves one line of text on the terminal the program
// was started in, below what the shell showed, for the user to read after
// the program has ended. Does nothing where the console goes away with the
// process (Windows).
void console_leave_line(const char* text);

void console_set_position(std::int16_t column, std::int16_t row);
void console_set_attribute(std::uint16_t attribute);
std::uint16_t console_attribute();
// The write position, for a drawing that must leave it where it was.
void console_position(std::int16_t* column, std::int16_t* row);
void console_write(const char* bytes, std::size_t count);
void console_hide_cursor();

// Reads the cell at (column, row); a blank cell outside the grid.
ConsoleCell console_cell(int column, int row);

// Serialises positioned prints between threads (recursive).
void console_lock();
void console_unlock();

struct ConsoleLockGuard {
    ConsoleLockGuard() { console_lock(); }
    ~ConsoleLockGuard() { console_unlock(); }
    ConsoleLockGuard(const ConsoleLockGuard&) = delete;
    ConsoleLockGuard& operator=(const ConsoleLockGuard&) = delete;
};

struct ConsoleInputEvent {
    bool key_down = false;   // false: any other event (a key that has no character)
    char character = 0;
    // A character beyond ASCII (typed, pasted, or part of a path dropped on
    // the window) is no key: key_down stays false, and its UTF-8 bytes are
    // here for a reader of text. Empty for every other event.
    std::array<char, 4> text{};
    std::uint8_t text_length = 0;
};

// Blocks until one input event arrives. Returns 0, or -1 when the input cannot
// be read (end of input, read error).
int console_read_input(ConsoleInputEvent* event);

// Before a console exists: a message on the standard output stream, then one
// key press (no echo) or the end of input.
void console_print_stdout(const char* text);
void console_wait_one_key();

}  // namespace bw
