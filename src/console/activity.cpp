// The box around the activity area, the blanking of the area, and the wait
// that keeps a fatal message on screen.
#include <algorithm>
#include <array>

#include "console/activity.h"
#include "console/messages.h"
#include "platform/console.h"

namespace bw {

namespace {

constexpr std::int16_t kFrameLeft = 1;
constexpr std::int16_t kFrameRight = kFrameRightColumn;
constexpr int kFrameInnerRows = 8;


ConsolePosition at(int column, int row) {
    return ConsolePosition{static_cast<std::int16_t>(column), static_cast<std::int16_t>(row)};
}

}  // namespace

void clear_rest_of_line(ConsolePosition from) {
    std::array<char, kFrameRightColumn + 1> spaces{};
    const int count = kFrameRightColumn - from.column;
    if (count <= 0) return;
    std::fill_n(spaces.begin(), count, ' ');
    write_text_at(from, spaces.data());
}

void clear_activity_rows(ConsolePosition home, int first, int count) {
    ConsoleLockGuard guard;
    for (int row = home.row + first; row < home.row + first + count; ++row) {
        clear_rest_of_line(at(home.column, row));
    }
}

void draw_activity_frame(ConsolePosition top) {
    const int top_row = top.row;
    const int bottom_row = top_row + kFrameInnerRows + 1;
    ConsoleLockGuard guard;
    write_cell_at(at(kFrameLeft, top_row), kFrameTopLeftCell);
    for (int column = kFrameLeft + 1; column < kFrameRight; ++column) {
        write_cell_at(at(column, top_row), kFrameTopCell);
    }
    write_cell_at(at(kFrameRight, top_row), kFrameTopRightCell);
    for (int row = top_row + 1; row < bottom_row; ++row) {
        write_cell_at(at(kFrameRight, row), kFrameRightCell);
    }
    for (int row = top_row + 1; row < bottom_row; ++row) {
        write_cell_at(at(kFrameLeft, row), kFrameLeftCell);
    }
    // The bottom line is the top edge of the row below the box.
    for (int column = kFrameLeft; column <= kFrameRight; ++column) {
        write_cell_at(at(column, bottom_row), kFrameTopCell);
    }
}

void fatal_wait() {
    ConsoleInputEvent event;
    while (console_read_input(&event) == 0) {
    }
}

}  // namespace bw
