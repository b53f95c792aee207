#pragma once
// The console display of one transfer: a boxed bar, the percentage, the speed
// of the last second and the file name, and the texts of the finished upload.

#include <cstdint>

#include "console/screen_cursor.h"
#include "upload/upload_result.h"

namespace bw {

inline constexpr std::uint16_t kBarLeftEdge = 0x8c76;
inline constexpr std::uint16_t kBarRightEdge = 0x9476;

struct UploadProgress {
    std::uint64_t percentage_base = 0;     // the body bytes the percentage refers to
    std::uint64_t counted = 0;             // bytes of the pieces counted so far
    std::uint64_t counted_at_refresh = 0;
    std::uint64_t start_ms = 0;            // monotonic time when counting starts
    std::uint64_t refresh_ms = 0;          // monotonic time of the last speed refresh
    bool speed_shown = false;
    std::uint8_t percentage = 0;
    std::uint8_t drawn_percentage = 0;     // what the drawn cells stand for, 2 per cell
    ConsolePosition speed_position;
    ConsolePosition percentage_position;
    ConsolePosition file_line_position;
};

// With current at home: draws the bar's left edge there and moves current one
// column right, to the first cell.
void start_transfer_display(UploadProgress& progress, ScreenCursor& cursor);
// Starts the clock and shows the file line and "   0 %".
void show_transfer_start(UploadProgress& progress, const ScreenCursor& cursor, const char* file_name,
                         std::uint64_t percentage_base);
// Counts one piece: the speed at most once a second, one more bar cell and the
// percentage when the percentage passed the drawn cells by more than 2 points.
void update_transfer_display(UploadProgress& progress, ScreenCursor& cursor, std::uint64_t count);
void update_transfer_display_at(UploadProgress& progress, ScreenCursor& cursor, std::uint64_t count,
                                std::uint64_t now_ms);
// " 100 % " and the bar's right edge after the last cell.
void finish_transfer_display(const UploadProgress& progress, const ScreenCursor& cursor);
// Shows another name on the file line (the name the file was stored under).
void show_stored_name(const UploadProgress& progress, const char* file_name);
// Fills the result with the stored name, its size and the time since the start.
void format_upload_result(const UploadProgress& progress, const char* file_name, std::uint64_t size,
                          UploadResult& result);

}  // namespace bw
