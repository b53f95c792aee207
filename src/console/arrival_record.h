#pragma once
// The record of what arrived in this session: a few rows listing the last
// files received (name, size, the sending device's address) under the
// running total, where the screen has room for them; a short notice on the
// desktop for each file; and the line the program leaves when it ends.
// The record lives under the console lock: any connection's thread adds to
// it and draws it.

#include <array>
#include <cstdint>
#include <string_view>

#include "console/screen_cursor.h"

namespace bw {

// Where the record is drawn on a screen of columns x rows: its top-left cell,
// its width in cells and its row count (the total, then the files, newest
// first). No rows when the screen has no room for it.
struct RecordArea {
    ConsolePosition top_left;
    int width = 0;
    int rows = 0;
};
RecordArea record_area(int columns, int rows);

using RecordLine = std::array<char, 512>;
using SizeText = std::array<char, 32>;

// "512 bytes" below a kilobyte, then decimal units with one decimal
// ("1.3 GB").
void format_record_size(std::uint64_t bytes, SizeText& out);
// "12 files, 1.3 GB received".
void format_record_total(std::uint64_t files, std::uint64_t bytes, RecordLine& out);
// One file's row, exactly width cells: the name (escaped, cut to its room),
// its size and the sender's address at the right.
void format_record_row(std::string_view name, std::uint64_t size, std::string_view sender, int width,
                       RecordLine& out);

// A file was stored under name: it joins the record, the record is drawn
// again, and the desktop gets its notice.
void record_arrival(std::string_view name, std::uint64_t size, std::string_view sender);
// Draws the record where record_area puts it on the console's screen
// (nothing before the first file arrives).
void draw_arrival_record();
// Rows that take the record's place while they last (the offered files):
// count rows, each exactly the record's width, drawn instead of the record;
// with none the block is cleared and the record comes back.
inline constexpr int kRecordRows = 5;
using RecordRows = std::array<RecordLine, kRecordRows>;
void show_in_record_area(const RecordRows& rows, int count);
// The files received in this session; takes no lock (for the stop paths).
std::uint64_t arrivals_count();

// What ended the program, for the line it leaves on the terminal.
enum class StopCause : std::uint8_t {
    kDevice,          // the stop command from a device (its address given)
    kInterrupt,       // Ctrl+C
    kBreak,           // Ctrl+Break, Ctrl+\ on a terminal
    kTerminalClosed,  // the terminal (console window) was closed
    kSystem,          // the system asked it to end (log-off, shut-down, a signal)
};

using StopLine = std::array<char, 1536>;
// "Brindleway stopped by 10.0.0.23: 3 files received in /home/ann/Downloads".
void format_stop_line(StopCause cause, std::string_view device, std::uint64_t files, std::string_view folder,
                      StopLine& out);

}  // namespace bw
