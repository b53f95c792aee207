#pragma once
// The activity area shared by every connection: which rows each running
// transfer holds, where the next connection message goes, and the line that
// counts the transfers waiting for rows. Every routine takes the console lock
// (recursive), under which all of the board's state lives, so any thread may
// call them and a caller already holding the lock may too.

#include <cstdint>

#include "console/messages.h"
#include "console/screen_cursor.h"

namespace bw {

// A transfer's rows: its bar, the speed below it and the file line below that.
inline constexpr int kTransferRows = 3;
// Two transfers fit in the area's seven rows; the last row is left for the
// line that says how many more are arriving.
inline constexpr int kTransferSlots = 2;
inline constexpr int kMoreArrivingRow = 6;

// What a transfer knows of its place on the board. The board hands out a
// ticket when the transfer enters and rows when one of the slots is its own;
// both are read and written under the console lock only.
struct TransferRows {
    std::uint32_t ticket = 0;  // 0: not on the board
    int slot = -1;             // the slot drawn in; -1: none (waiting, or not on the board)
    ConsolePosition bar;       // the first cell of its bar row, when slot >= 0
};

// Sets the activity area's top-left cell and empties the board; nothing is
// shown on it before this is called.
void activity_board_start(ConsolePosition home);

// A connection message or error line of any visitor, on the next row no
// running transfer holds, the rest of the line up to the frame cleared.
void show_activity_message(MessageId id);
void show_activity_message(MessageId id, const char* text);
void show_activity_message(MessageId id, long long number);
// The message, then suffix on the same line (a raw status behind a code).
void show_activity_message(MessageId id, long long number, const char* suffix);
// Text that is not a table message (socket errors), in light grey.
void show_activity_text(const char* text);
// The cells a line of the area may take: from its first column to the frame.
int activity_line_cells();

// A transfer enters the board: rows of its own when a slot is free (the whole
// area is cleared first when no other transfer runs), otherwise a place in
// the queue and one more on the "more arriving" line. Returns true when the
// transfer has rows now; they are blank.
bool board_enter_transfer(TransferRows& rows);
// For a waiting transfer: true once, when a slot has been given to it since
// it last asked; its rows are then blank and it draws everything it shows.
bool board_rows_granted(TransferRows& rows);
// The row below the transfer's three, for a notice, when no running transfer
// holds it and the area has it; the next message goes below it. False when
// there is none.
bool board_take_row_below(const TransferRows& rows, ConsolePosition& at);
// The transfer leaves: its rows stay as drawn until the next transfer takes
// them (at once when one is waiting). Safe to call twice.
void board_leave_transfer(TransferRows& rows);

}  // namespace bw
