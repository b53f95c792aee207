// Who draws where in the activity area. Transfers hold slots of three rows;
// messages take the next row no running transfer holds and start again from
// the top when those run out. A transfer that finds no free slot waits in
// arrival order and is counted on the area's last row; the slot a transfer
// leaves goes to the first one waiting, which draws itself there on its next
// update.
#include "console/activity_board.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "console/activity.h"
#include "platform/console.h"

namespace bw {

namespace {

// More than both services together ever receive at once.
constexpr int kWaitingCapacity = 256;
constexpr std::uint16_t kTextAttribute = 0x0007;
constexpr std::uint16_t kMoreArrivingAttribute = 0x0008;
// Without transfers, messages fill the rows above the last one, as a single
// service always has.
constexpr int kMessageRows = kActivityRows - 1;

struct Board {
    bool started = false;
    ConsolePosition home;
    std::uint32_t next_ticket = 1;
    std::array<std::uint32_t, kTransferSlots> slot_ticket{};  // 0: free
    std::array<std::uint32_t, kWaitingCapacity> waiting{};    // tickets in arrival order
    int waiting_count = 0;
    int next_row = 0;  // where the next message goes, when free
};

Board& board() {
    static Board instance;
    return instance;
}

ConsolePosition area_cell(const Board& b, int row) {
    return ConsolePosition{b.home.column, static_cast<std::int16_t>(b.home.row + row)};
}

bool any_transfer_running(const Board& b) {
    for (const std::uint32_t ticket : b.slot_ticket) {
        if (ticket != 0) return true;
    }
    return b.waiting_count > 0;
}

bool row_held(const Board& b, int row) {
    const int slot = row / kTransferRows;
    return slot < kTransferSlots && b.slot_ticket[static_cast<std::size_t>(slot)] != 0;
}

// The rows a message may take: those above the last that no transfer holds;
// the last one only when every other is held and nobody waits for a slot.
bool message_row(const Board& b, int row) {
    if (row < kMessageRows) return !row_held(b, row);
    if (row != kMoreArrivingRow || b.waiting_count > 0) return false;
    for (int r = 0; r < kMessageRows; ++r) {
        if (!row_held(b, r)) return false;
    }
    return true;
}

int first_message_row(const Board& b, int from) {
    for (int row = from; row < kActivityRows; ++row) {
        if (message_row(b, row)) return row;
    }
    return -1;
}

// Blanks every row no transfer holds, the "more arriving" line excepted.
void clear_free_rows(const Board& b) {
    for (int row = 0; row < kActivityRows; ++row) {
        const bool more_line = row == kMoreArrivingRow && b.waiting_count > 0;
        if (!row_held(b, row) && !more_line) clear_activity_rows(b.home, row, 1);
    }
}

// The row for the next message, or -1 when running transfers hold them all.
int take_message_row(Board& b) {
    int row = first_message_row(b, b.next_row);
    if (row < 0) {
        clear_free_rows(b);
        row = first_message_row(b, 0);
    }
    if (row >= 0) b.next_row = row + 1;
    return row;
}

// With no transfer running, a message on the last row but one empties the
// area at once, so the next visitor's line starts from the top.
void after_message(Board& b) {
    if (any_transfer_running(b) || b.next_row < kMessageRows) return;
    clear_activity_rows(b.home, 0, kActivityRows);
    b.next_row = 0;
}

void write_message_tail() {
    std::int16_t column = 0;
    std::int16_t row = 0;
    console_position(&column, &row);
    clear_rest_of_line(ConsolePosition{column, row});
}

void show_more_arriving(const Board& b) {
    const ConsolePosition at = area_cell(b, kMoreArrivingRow);
    if (b.waiting_count == 0) {
        clear_activity_rows(b.home, kMoreArrivingRow, 1);
        return;
    }
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "%d more %s arriving", b.waiting_count,
                  b.waiting_count == 1 ? "file" : "files");
    console_set_attribute(kMoreArrivingAttribute);
    write_text_at(at, text.data());
    write_message_tail();
}

// Prints through draw at the next message row, then clears the line's tail.
template <typename Draw>
void place_message(Draw draw) {
    const ConsoleLockGuard guard;
    Board& b = board();
    if (!b.started) return;
    const int row = take_message_row(b);
    if (row < 0) return;
    draw(area_cell(b, row));
    write_message_tail();
    after_message(b);
}

int free_slot(const Board& b) {
    for (int slot = 0; slot < kTransferSlots; ++slot) {
        if (b.slot_ticket[static_cast<std::size_t>(slot)] == 0) return slot;
    }
    return -1;
}

void give_rows(const Board& b, TransferRows& rows, int slot) {
    rows.slot = slot;
    rows.bar = area_cell(b, slot * kTransferRows);
}

void remove_waiting(Board& b, std::uint32_t ticket) {
    int kept = 0;
    for (int i = 0; i < b.waiting_count; ++i) {
        if (b.waiting[static_cast<std::size_t>(i)] != ticket) {
            b.waiting[static_cast<std::size_t>(kept++)] = b.waiting[static_cast<std::size_t>(i)];
        }
    }
    b.waiting_count = kept;
}

}  // namespace

void activity_board_start(ConsolePosition home) {
    const ConsoleLockGuard guard;
    board() = Board{};
    board().home = home;
    board().started = true;
}

void show_activity_message(MessageId id) {
    place_message([id](ConsolePosition at) { print_message_at(at, id); });
}

void show_activity_message(MessageId id, const char* text) {
    place_message([id, text](ConsolePosition at) { print_message_at(at, id, text); });
}

void show_activity_message(MessageId id, long long number) {
    place_message([id, number](ConsolePosition at) { print_message_at(at, id, number); });
}

void show_activity_message(MessageId id, long long number, const char* suffix) {
    place_message([id, number, suffix](ConsolePosition at) {
        print_message_at(at, id, number);
        console_write(suffix, std::strlen(suffix));
    });
}

void show_activity_text(const char* text) {
    place_message([text](ConsolePosition at) {
        console_set_attribute(kTextAttribute);
        write_text_at(at, text);
    });
}

int activity_line_cells() {
    const ConsoleLockGuard guard;
    const Board& b = board();
    return b.started ? kFrameRightColumn - b.home.column : kActivityColumns;
}

bool board_enter_transfer(TransferRows& rows) {
    const ConsoleLockGuard guard;
    Board& b = board();
    if (!b.started || rows.ticket != 0) return rows.slot >= 0;
    rows.ticket = b.next_ticket++;
    if (b.next_ticket == 0) b.next_ticket = 1;
    if (!any_transfer_running(b)) {
        // Alone, a transfer has the area to itself, its bar at home, and the
        // messages that follow go below it.
        clear_activity_rows(b.home, 0, kActivityRows);
        b.next_row = kTransferRows;
    }
    const int slot = free_slot(b);
    if (slot < 0) {
        if (b.waiting_count < kWaitingCapacity) b.waiting[static_cast<std::size_t>(b.waiting_count++)] = rows.ticket;
        show_more_arriving(b);
        return false;
    }
    b.slot_ticket[static_cast<std::size_t>(slot)] = rows.ticket;
    clear_activity_rows(b.home, slot * kTransferRows, kTransferRows);
    give_rows(b, rows, slot);
    return true;
}

bool board_rows_granted(TransferRows& rows) {
    const ConsoleLockGuard guard;
    Board& b = board();
    if (rows.ticket == 0 || rows.slot >= 0) return false;
    for (int slot = 0; slot < kTransferSlots; ++slot) {
        const auto index = static_cast<std::size_t>(slot);
        if (b.slot_ticket[index] != rows.ticket) continue;
        clear_activity_rows(b.home, slot * kTransferRows, kTransferRows);
        give_rows(b, rows, slot);
        return true;
    }
    return false;
}

bool board_take_row_below(const TransferRows& rows, ConsolePosition& at) {
    const ConsoleLockGuard guard;
    Board& b = board();
    if (rows.slot < 0) return false;
    const int row = rows.slot * kTransferRows + kTransferRows;
    if (row >= kActivityRows || !message_row(b, row)) return false;
    at = area_cell(b, row);
    b.next_row = row + 1;
    return true;
}

void board_leave_transfer(TransferRows& rows) {
    const ConsoleLockGuard guard;
    Board& b = board();
    if (rows.ticket == 0) return;
    bool held = false;
    for (int slot = 0; slot < kTransferSlots; ++slot) {
        const auto index = static_cast<std::size_t>(slot);
        if (b.slot_ticket[index] != rows.ticket) continue;
        held = true;
        b.slot_ticket[index] = 0;
        if (b.waiting_count > 0) {
            // The first one waiting takes the rows; it draws there next time it counts.
            b.slot_ticket[index] = b.waiting[0];
            remove_waiting(b, b.waiting[0]);
            show_more_arriving(b);
        }
    }
    if (!held) {
        remove_waiting(b, rows.ticket);
        show_more_arriving(b);
    }
    rows = TransferRows{};
}

}  // namespace bw
