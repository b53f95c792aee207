#pragma once
// The activity frame, the activity area and the fatal-error wait.

#include "console/screen_cursor.h"

namespace bw {

inline constexpr int kActivityRows = 7;
inline constexpr int kActivityColumns = 79;
// The column of the frame's right edge: a line in the area ends left of it.
inline constexpr int kFrameRightColumn = 118;

// Blanks the 7 x 79 activity area and sets current back to home.
void clear_activity_area(ScreenCursor& cursor);
// Draws the box whose top edge lies on top_row (columns 1 to 118).
void draw_activity_frame(ConsolePosition top);
// Keeps the screen as it is for as long as console input can be read; returns
// only when reading fails.
void fatal_wait();

}  // namespace bw
