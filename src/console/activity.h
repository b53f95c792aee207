#pragma once
// The activity frame, the activity area and the fatal-error wait.

#include "console/screen_cursor.h"

namespace bw {

inline constexpr int kActivityRows = 7;
inline constexpr int kActivityColumns = 79;
// The column of the frame's right edge: a line in the area ends left of it.
inline constexpr int kFrameRightColumn = 118;

// Blanks count rows of the activity area from its row first (0 is home's),
// from home's column to the last column inside the frame, in the attribute in
// effect: a file line may reach past the area's 79 columns.
void clear_activity_rows(ConsolePosition home, int first, int count);
// Blanks from the position to the last column inside the frame, in the
// attribute in effect: what a shorter line leaves of a longer one goes.
void clear_rest_of_line(ConsolePosition from);
// Draws the box whose top edge lies on top_row (columns 1 to 118).
void draw_activity_frame(ConsolePosition top);
// Keeps the screen as it is for as long as console input can be read; returns
// only when reading fails.
void fatal_wait();

}  // namespace bw
