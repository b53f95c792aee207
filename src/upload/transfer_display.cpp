#include "upload/transfer_display.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "console/activity.h"
#include "console/messages.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "upload/upload_texts.h"

namespace bw {
namespace {

constexpr std::uint64_t kSpeedRefreshMs = 1000;
constexpr std::uint16_t kFileLineAttribute = 0x8;
// The percentage text sits 53 columns right of the bar's left edge.
constexpr int kPercentageOffset = 52;

ConsolePosition offset(ConsolePosition at, int columns, int rows) {
    return ConsolePosition{static_cast<std::int16_t>(at.column + columns), static_cast<std::int16_t>(at.row + rows)};
}

// The bytes of text that fill at most cells console cells, a UTF-8 sequence
// taking one cell.
std::size_t bytes_within_cells(std::string_view text, int cells) {
    int used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool continues_sequence = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        if (!continues_sequence && ++used > cells) return i;
    }
    return text.size();
}

// A long name is cut at the last cell inside the activity frame.
void write_file_line(const UploadProgress& progress, const char* file_name) {
    const ConsoleLockGuard lock;
    print_message_at(progress.file_line_position, kMsgFileLine);
    const auto label = static_cast<int>(find_message(kMsgFileLine).length);
    const ConsolePosition name_at = offset(progress.file_line_position, label, 0);
    const std::string_view name(file_name);
    const std::size_t shown = bytes_within_cells(name, std::max(0, kFrameRightColumn - name_at.column));
    console_set_position(name_at.column, name_at.row);
    console_write(name.data(), shown);
}

void show_speed(const UploadProgress& progress, std::uint64_t bytes, std::uint64_t elapsed_ms) {
    const double seconds = static_cast<double>(elapsed_ms == 0 ? 1 : elapsed_ms) / 1000.0;
    double speed = static_cast<double>(bytes) / seconds / 1000.0;
    MessageId id = kMsgSpeedKB;
    if (speed > 1000.0) {
        speed /= 1000.0;
        id = kMsgSpeedMB;
        if (speed > 1000.0) {
            speed /= 1000.0;
            id = kMsgSpeedGB;
        }
    }
    char number[42] = {};
    std::snprintf(number, sizeof number, "%0.2f", speed);
    print_message_at(progress.speed_position, id, number);
}

}  // namespace

void start_transfer_display(UploadProgress& progress, ScreenCursor& cursor) {
    progress.speed_position = offset(cursor.current, 0, 1);
    write_cell_at(cursor.current, kBarLeftEdge);
    cursor.current.column = static_cast<std::int16_t>(cursor.current.column + 1);
}

void show_transfer_start(UploadProgress& progress, const ScreenCursor& cursor, const char* file_name,
                         std::uint64_t percentage_base) {
    progress.counted = 0;
    progress.counted_at_refresh = 0;
    progress.percentage = 0;
    progress.drawn_percentage = 0;
    progress.speed_shown = false;
    progress.start_ms = monotonic_ms();
    progress.refresh_ms = progress.start_ms;

    progress.file_line_position = offset(cursor.current, -1, 2);
    write_file_line(progress, file_name);

    progress.percentage_base = percentage_base;
    progress.percentage_position = offset(cursor.current, kPercentageOffset, 0);
    print_message_at(progress.percentage_position, kMsgPercentZero);
}

void update_transfer_display(UploadProgress& progress, ScreenCursor& cursor, std::uint64_t count) {
    update_transfer_display_at(progress, cursor, count, monotonic_ms());
}

void update_transfer_display_at(UploadProgress& progress, ScreenCursor& cursor, std::uint64_t count,
                                std::uint64_t now_ms) {
    progress.counted += count;

    // The first counted piece shows a speed at once; later ones once a second.
    const std::uint64_t since_refresh = now_ms - progress.refresh_ms;
    if (!progress.speed_shown || since_refresh >= kSpeedRefreshMs) {
        show_speed(progress, progress.counted - progress.counted_at_refresh, since_refresh);
        progress.speed_shown = true;
        progress.refresh_ms = now_ms;
        progress.counted_at_refresh = progress.counted;
    }

    if (progress.percentage_base == 0) return;
    const double share = static_cast<double>(progress.counted) / static_cast<double>(progress.percentage_base);
    progress.percentage = static_cast<std::uint8_t>(share >= 1.0 ? 100 : static_cast<int>(share * 100.0));

    // Pieces are large, so one piece may stand for many cells: the bar catches
    // up with the percentage, each cell still standing for 2 points (49 at most).
    if (progress.percentage <= progress.drawn_percentage + 2) return;
    while (progress.percentage > progress.drawn_percentage + 2) {
        print_message_at(cursor.current, kMsgBarCell);
        cursor.current.column = static_cast<std::int16_t>(cursor.current.column + 1);
        progress.drawn_percentage = static_cast<std::uint8_t>(progress.drawn_percentage + 2);
    }
    print_message_at(progress.percentage_position, kMsgPercent, static_cast<long long>(progress.percentage));
}

void finish_transfer_display(const UploadProgress& progress, const ScreenCursor& cursor) {
    const ConsoleLockGuard lock;
    print_message_at(progress.percentage_position, kMsgPercentHundred);
    write_cell_at(cursor.current, kBarRightEdge);
    console_set_attribute(kFileLineAttribute);
}

void show_stored_name(const UploadProgress& progress, const char* file_name) {
    write_file_line(progress, file_name);
}

void format_upload_result(const UploadProgress& progress, const char* file_name, std::uint64_t size,
                          UploadResult& result) {
    fill_upload_result(result, file_name, size, monotonic_ms() - progress.start_ms);
}

}  // namespace bw
