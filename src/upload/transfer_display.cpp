/*
 * Keeps the counts, speed and stall state of running transfers and paints them at fixed offsets
 * from each bar's position. A transfer is started, given a name and a total, updated piece by
 * piece, finished or failed, and ended. State changes whether or not the transfer has rows;
 * drawing is skipped without them, and catch_up later repaints everything from the state. The
 * console lock guards that state and g_watched, which a separate watch walks to find stalls. The
 * receiving thread's arrival time stays outside the lock and is atomic.
 */
#include "upload/transfer_display.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "console/activity.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/fs.h"
#include "platform/text_width.h"
#include "upload/upload_texts.h"

namespace bw {
namespace {

constexpr std::uint64_t kSpeedRefreshMs = 1000;
constexpr std::uint16_t kFileLineAttribute = 0x8;
constexpr std::uint16_t kFailureAttribute = 0x0007;
// The percentage text sits 53 columns right of the bar's left edge.
constexpr int kPercentageColumn = 53;

// Adding to an int16_t gives an int, so the casts are needed: a braced initializer refuses the
// narrowing.
ConsolePosition offset(ConsolePosition at, int columns, int rows) {
    return ConsolePosition{static_cast<std::int16_t>(at.column + columns), static_cast<std::int16_t>(at.row + rows)};
}

// Decides only whether to draw. Callers change the state first or regardless, so that a later
// redraw has the full picture.
bool has_rows(const UploadProgress& progress) { return progress.rows.slot >= 0; }

ConsolePosition percentage_position(const UploadProgress& progress) {
    return offset(progress.rows.bar, kPercentageColumn, 0);
}
ConsolePosition speed_position(const UploadProgress& progress) { return offset(progress.rows.bar, 0, 1); }
ConsolePosition file_line_position(const UploadProgress& progress) { return offset(progress.rows.bar, 0, 2); }
// The cell after the drawn ones: the next cell, or the right edge.
ConsolePosition bar_end(const UploadProgress& progress) {
    // Cells start one column right of the left edge: at 48 drawn points 24 cells fill columns 1 to
    // 24, and this gives column 25.
    return offset(progress.rows.bar, 1 + progress.drawn_percentage / 2, 0);
}

// Clears from wherever the cursor stands, so it has to follow directly on the write whose
// leftovers it removes.
void clear_tail() {
    std::int16_t column = 0;
    std::int16_t row = 0;
    console_position(&column, &row);
    clear_rest_of_line(ConsolePosition{column, row});
}

// The label before the name: the folder the file is stored in, with the
// separator paths are shown with; for a transfer that failed, that it is
// not (or not yet) stored.
int write_file_label(const UploadProgress& progress) {
    // The returned byte count is used as the column offset of the name, so a label has to take one
    // cell per byte. The attribute set with the label stays in force for the name, which
    // write_file_line writes without setting one.
    const ConsolePosition at = file_line_position(progress);
    if (progress.stage == TransferStage::kFailed) {
        const char* label = progress.sending                               ? "not sent: "
                            : progress.failure == TransferFailure::kPaused ? "not stored yet: "
                                                                           : "not stored: ";
        console_set_attribute(kFileLineAttribute);
        write_text_at(at, label);
        return static_cast<int>(std::strlen(label));
    }
    if (progress.sending) {
        constexpr const char* kSendingLabel = "Sending: ";
        console_set_attribute(kFileLineAttribute);
        write_text_at(at, kSendingLabel);
        return static_cast<int>(std::strlen(kSendingLabel));
    }
    const ConsoleMessage& message = find_message(kMsgFileLine);
    std::array<char, 32> label{};
    // At most 31 bytes are copied into the zeroed array, which leaves a terminator for
    // write_text_at.
    const std::size_t length = std::min<std::size_t>(message.length, label.size() - 1);
    std::memcpy(label.data(), message.text, length);
    if (length > 0 && label[length - 1] == '\\') label[length - 1] = path_separator_shown();
    console_set_attribute(static_cast<std::uint16_t>(message.attribute));
    write_text_at(at, label.data());
    return static_cast<int>(length);
}

// A long name is cut at the last cell inside the activity frame, between two
// characters (a wide one whole, a letter with its marks); a shorter name
// leaves nothing of a longer one.
void write_file_line(const UploadProgress& progress) {
    const int label = write_file_label(progress);
    const ConsolePosition name_at = offset(file_line_position(progress), label, 0);
    const std::string_view name(progress.file_name.data());
    // A label that already reaches the frame would make the width negative; it becomes 0 and no
    // part of the name is written.
    const std::size_t shown = bytes_within_cells(name, std::max(0, kFrameRightColumn - name_at.column));
    console_set_position(name_at.column, name_at.row);
    console_write(name.data(), shown);
    clear_tail();
}

// The tail is cleared because speeds differ in length: "9.50" after "10.25" would leave old
// characters behind.
void write_speed(const UploadProgress& progress) {
    print_message_at(speed_position(progress), progress.speed_message, progress.speed_text.data());
    clear_tail();
}

void write_percentage(const UploadProgress& progress) {
    if (progress.shown_percentage == 0) {
        print_message_at(percentage_position(progress), kMsgPercentZero);
    } else {
        print_message_at(percentage_position(progress), kMsgPercent,
                         static_cast<long long>(progress.shown_percentage));
    }
}

void write_finish(const UploadProgress& progress) {
    print_message_at(percentage_position(progress), kMsgPercentHundred);
    // The edge closes the bar right after the last drawn cell, wherever that is; after the full 49
    // cells it stands 50 columns from the left edge, short of the percentage text at 53.
    write_cell_at(bar_end(progress), kBarRightEdge);
    console_set_attribute(kFileLineAttribute);
}

// Stage and failure must be set before this call, because the file line rewritten at the end picks
// its label by them. Only the first report of a failure may claim the row below; a redraw passes
// false and uses the speed row.
void write_failure(const UploadProgress& progress, bool may_use_row_below) {
    if (progress.failure == TransferFailure::kNotCreated) {
        // Where a transfer alone has always shown it: the row below its rows,
        // one column in.
        ConsolePosition below;
        // The order of the operands matters: the board is not asked for the row unless the caller
        // allows it.
        const bool below_free = may_use_row_below && board_take_row_below(progress.rows, below);
        const ConsolePosition at = below_free ? offset(below, 1, 0) : speed_position(progress);
        print_message_at(at, kMsgCannotCreateFile, static_cast<long long>(progress.failure_error));
        clear_tail();
        return;
    }
    std::array<char, 80> text{};
    failure_text(progress.failure, progress.failure_error, text);
    console_set_attribute(kFailureAttribute);
    write_text_at(percentage_position(progress), " failed");
    clear_tail();
    write_text_at(speed_position(progress), text.data());
    clear_tail();
    // The file is not where the file line said it would be.
    if (progress.file_name[0] != '\0') write_file_line(progress);
}

// Shows stall_seconds_shown, so the caller stores the new number first; a redraw then repeats the
// same text.
void write_waiting(const UploadProgress& progress) {
    std::array<char, 80> text{};
    waiting_text(progress.stall_seconds_shown, text);
    console_set_attribute(kFailureAttribute);
    write_text_at(speed_position(progress), text.data());
    clear_tail();
}

// Everything the transfer shows, on rows it has just been given.
void draw_transfer(const UploadProgress& progress) {
    write_cell_at(progress.rows.bar, kBarLeftEdge);
    console_set_attribute(0);
    // Before show_transfer_start there is no name or total yet, so the left edge is all there is
    // to draw.
    if (progress.stage == TransferStage::kEntered) return;
    if (progress.stage == TransferStage::kFailed && progress.failure == TransferFailure::kNotCreated) {
        write_failure(progress, false);
        return;
    }
    write_file_line(progress);
    // Rebuilds the bar from the drawn points instead of the percentage: 10 points give 5 cells, in
    // columns 1 to 5.
    for (int cell = 0; cell < progress.drawn_percentage / 2; ++cell) {
        print_message_at(offset(progress.rows.bar, 1 + cell, 0), kMsgBarCell);
    }
    write_percentage(progress);
    // speed_shown may still be true from before the wait, so the stall has to be asked first.
    if (progress.stalled) {
        write_waiting(progress);
    } else if (progress.speed_shown) {
        write_speed(progress);
    }
    if (progress.stage == TransferStage::kFinished) write_finish(progress);
    // Comes last because it overwrites the percentage and speed drawn above, while the bar stays
    // as far as it got.
    if (progress.stage == TransferStage::kFailed) write_failure(progress, false);
}

// A transfer that was waiting draws itself once rows are given to it.
void catch_up(UploadProgress& progress) {
    if (board_rows_granted(progress.rows)) draw_transfer(progress);
}

void refresh_speed(UploadProgress& progress, std::uint64_t bytes, std::uint64_t elapsed_ms) {
    // Two calls within the same millisecond give 0 elapsed; counting that as 1 ms avoids a
    // division by zero.
    const double seconds = static_cast<double>(elapsed_ms == 0 ? 1 : elapsed_ms) / 1000.0;
    double speed = static_cast<double>(bytes) / seconds / 1000.0;
    MessageId id = kMsgSpeedKB;
    // Units are decimal and change only above 1000: 2,500,000 bytes in 1000 ms are 2500 KB and
    // show as 2.50 MB, while exactly 1,000,000 bytes stay 1000.00 KB.
    if (speed > 1000.0) {
        speed /= 1000.0;
        id = kMsgSpeedMB;
        if (speed > 1000.0) {
            speed /= 1000.0;
            id = kMsgSpeedGB;
        }
    }
    progress.speed_message = id;
    std::snprintf(progress.speed_text.data(), progress.speed_text.size(), "%0.2f", speed);
    if (has_rows(progress)) write_speed(progress);
}

// The percentage of the counted bytes; the bar catches up with it.
void advance_percentage(UploadProgress& progress) {
    // Without a total there is nothing to divide by; the percentage stays at 0 and the bar empty
    // while the speed goes on.
    if (progress.percentage_base == 0) return;
    const double share = static_cast<double>(progress.counted) / static_cast<double>(progress.percentage_base);
    // Capped because more bytes may be counted than the total says, and cut rather than rounded:
    // 1999 of 2000 gives 99.
    progress.percentage = static_cast<std::uint8_t>(share >= 1.0 ? 100 : static_cast<int>(share * 100.0));

    // Pieces are large, so one piece may stand for many cells: the bar catches
    // up with the percentage, each cell still standing for 2 points (49 at most).
    if (progress.percentage <= progress.drawn_percentage + 2) return;
    // From 0 drawn points, 7 percent draws three cells and stops at 6, as 7 is not above 8. The
    // next cell and the next percentage text then come at 9.
    while (progress.percentage > progress.drawn_percentage + 2) {
        // Drawn before the points are raised, since bar_end still names the first free cell at
        // this moment.
        if (has_rows(progress)) print_message_at(bar_end(progress), kMsgBarCell);
        progress.drawn_percentage = static_cast<std::uint8_t>(progress.drawn_percentage + 2);
    }
    // Kept apart from percentage, which moves on with every piece, so that a redraw shows the
    // number that belongs to the drawn cells.
    progress.shown_percentage = progress.percentage;
    if (has_rows(progress)) write_percentage(progress);
}

// The transfers the watch looks at: each from its start until its end;
// under the console lock. More than both services ever receive at once.
constexpr std::size_t kWatchCapacity = 512;
// Holds plain pointers and owns nothing: a progress must stay alive and in place from
// start_transfer_display until end_transfer_display.
std::array<UploadProgress*, kWatchCapacity> g_watched{};

// The search goes on past the first free entry, because the same transfer may stand further along
// and must not be entered twice. With no entry free the transfer still counts and draws, but the
// watch does not look at it.
void watch(UploadProgress& progress) {
    UploadProgress** free_entry = nullptr;
    for (UploadProgress*& entry : g_watched) {
        if (entry == &progress) return;
        if (entry == nullptr && free_entry == nullptr) free_entry = &entry;
    }
    if (free_entry != nullptr) *free_entry = &progress;
}

// Does nothing for a transfer that is not listed, so a second end does no harm here.
void unwatch(const UploadProgress& progress) {
    for (UploadProgress*& entry : g_watched) {
        if (entry == &progress) entry = nullptr;
    }
}

std::uint64_t last_bytes(const UploadProgress& progress) {
    // Relaxed order is enough, as the time stands alone and no other data is read on the strength
    // of it.
    return std::atomic_ref<const std::uint64_t>(progress.last_bytes_ms).load(std::memory_order_relaxed);
}

// Bytes came again: the speed row is cleared and the speed counts afresh
// from when they came, the wait left out; the next counted piece shows it.
void leave_stall(UploadProgress& progress, std::uint64_t now_ms) {
    progress.stalled = false;
    // The receiving thread may have stored a time later than the caller's now_ms. The smaller one
    // keeps the unsigned difference to now_ms from wrapping: with now 10000 and last 10003 it is
    // 10000.
    progress.refresh_ms = std::min(now_ms, last_bytes(progress));
    progress.counted_at_refresh = progress.counted;
    progress.speed_shown = false;
    if (has_rows(progress)) clear_rest_of_line(speed_position(progress));
}

void watch_one(UploadProgress& progress, std::uint64_t now_ms) {
    catch_up(progress);
    if (transfer_stalled(progress, now_ms)) {
        const std::uint64_t seconds = (now_ms - last_bytes(progress)) / 1000;
        // The watch comes round more often than once a second, so the row is rewritten only when
        // the number of seconds changes.
        if (progress.stalled && seconds == progress.stall_seconds_shown) return;
        progress.stalled = true;
        progress.stall_seconds_shown = seconds;
        if (has_rows(progress)) write_waiting(progress);
    } else if (progress.stalled) {
        leave_stall(progress, now_ms);
    }
}

}  // namespace

void note_transfer_bytes(UploadProgress& progress) { note_transfer_bytes_at(progress, monotonic_ms()); }

// Takes no console lock, so a receive never waits for another thread's drawing.
void note_transfer_bytes_at(UploadProgress& progress, std::uint64_t now_ms) {
    std::atomic_ref<std::uint64_t>(progress.last_bytes_ms).store(now_ms, std::memory_order_relaxed);
}

bool transfer_stalled(const UploadProgress& progress, std::uint64_t now_ms) {
    // Before counting starts the arrival time has not been set for this transfer, and after the
    // end silence is normal.
    if (progress.stage != TransferStage::kCounting) return false;
    const std::uint64_t last = last_bytes(progress);
    // The first test guards the unsigned subtraction against a last time newer than now_ms. With
    // last at 10000, 14999 is not yet a stall and 15000 is.
    return now_ms > last && now_ms - last >= kStallMs;
}

void watch_transfers() { watch_transfers_at(monotonic_ms()); }

void watch_transfers_at(std::uint64_t now_ms) {
    // Held for the whole round, so no transfer can be taken off the list while it is being looked
    // at.
    const ConsoleLockGuard lock;
    for (UploadProgress* progress : g_watched) {
        if (progress != nullptr) watch_one(*progress, now_ms);
    }
}

void start_transfer_display(UploadProgress& progress) {
    const ConsoleLockGuard lock;
    watch(progress);
    // Set before the board is asked, because draw_transfer goes by the stage. If no rows are free,
    // catch_up draws later.
    progress.stage = TransferStage::kEntered;
    if (board_enter_transfer(progress.rows)) draw_transfer(progress);
}

void show_transfer_start(UploadProgress& progress, const char* file_name, std::uint64_t percentage_base) {
    const ConsoleLockGuard lock;
    progress.counted = 0;
    progress.counted_at_refresh = 0;
    progress.percentage = 0;
    progress.drawn_percentage = 0;
    progress.shown_percentage = 0;
    progress.speed_shown = false;
    progress.start_ms = monotonic_ms();
    progress.refresh_ms = progress.start_ms;
    progress.stalled = false;
    // Stalls are measured from this moment; an old or zero arrival time would report a wait at
    // once.
    note_transfer_bytes_at(progress, progress.start_ms);
    progress.percentage_base = percentage_base;
    progress.file_name.fill('\0');
    // Copies at most 511 bytes into the zeroed array, so a longer name is cut but still
    // terminated.
    std::strncpy(progress.file_name.data(), file_name, progress.file_name.size() - 1);
    progress.stage = TransferStage::kCounting;

    // Here the new state is complete before late rows are drawn, so they never show the previous
    // name or counts.
    catch_up(progress);
    if (!has_rows(progress)) return;
    write_file_line(progress);
    write_percentage(progress);
}

void show_transfer_resume(UploadProgress& progress, const char* file_name, std::uint64_t percentage_base,
                          std::uint64_t already) {
    // Runs before the guard below and takes the lock by itself; a redraw between the two shows a
    // valid start at 0 percent.
    show_transfer_start(progress, file_name, percentage_base);
    const ConsoleLockGuard lock;
    // The speed counts from here; the bar and the percentage from the bytes
    // stored before.
    progress.counted = already;
    progress.counted_at_refresh = already;
    // Draws the stored part at once: 500 of 1000 bytes give 50 percent, and the cells stop at 48
    // points, 24 of them.
    advance_percentage(progress);
}

void update_transfer_display(UploadProgress& progress, std::uint64_t count) {
    update_transfer_display_at(progress, count, monotonic_ms());
}

// now_ms must not lie before the last refresh, since the time between them is an unsigned
// difference.
void update_transfer_display_at(UploadProgress& progress, std::uint64_t count, std::uint64_t now_ms) {
    const ConsoleLockGuard lock;
    catch_up(progress);
    // Has to come before the count grows: counted_at_refresh then leaves this piece out, and the
    // speed shown below includes it.
    if (progress.stalled) leave_stall(progress, now_ms);
    progress.counted += count;

    // The first counted piece shows a speed at once; later ones once a second.
    const std::uint64_t since_refresh = now_ms - progress.refresh_ms;
    if (!progress.speed_shown || since_refresh >= kSpeedRefreshMs) {
        // The speed covers only the bytes since the last refresh: going from 3,000,000 to
        // 5,000,000 in 1000 ms shows 2.00 MB, whatever the average is.
        refresh_speed(progress, progress.counted - progress.counted_at_refresh, since_refresh);
        progress.speed_shown = true;
        progress.refresh_ms = now_ms;
        progress.counted_at_refresh = progress.counted;
    }

    advance_percentage(progress);
}

void finish_transfer_display(UploadProgress& progress) {
    const ConsoleLockGuard lock;
    catch_up(progress);
    // If no piece was counted after a wait, the waiting text still stands on the speed row and has
    // to go.
    if (progress.stalled) leave_stall(progress, monotonic_ms());
    progress.stage = TransferStage::kFinished;
    if (has_rows(progress)) write_finish(progress);
}

void show_stored_name(UploadProgress& progress, const char* file_name) {
    const ConsoleLockGuard lock;
    catch_up(progress);
    progress.file_name.fill('\0');
    std::strncpy(progress.file_name.data(), file_name, progress.file_name.size() - 1);
    if (has_rows(progress)) write_file_line(progress);
}

void fail_transfer_display(UploadProgress& progress, TransferFailure reason, int error) {
    const ConsoleLockGuard lock;
    // A display that was never started has no place on the board, so there is nothing to report
    // on.
    if (progress.stage == TransferStage::kIdle) return;
    // Late rows are first drawn with the state before the failure, bar included; write_failure
    // then replaces only the texts.
    catch_up(progress);
    progress.stage = TransferStage::kFailed;
    // Left true, it would make the next watch round call leave_stall, which clears the speed row
    // and with it the reason for the failure.
    progress.stalled = false;
    progress.failure = reason;
    progress.failure_error = error;
    if (has_rows(progress)) write_failure(progress, true);
}

void end_transfer_display(UploadProgress& progress) {
    const ConsoleLockGuard lock;
    // Removed under the lock the watch holds for its round, so this call has to come before
    // progress is destroyed.
    unwatch(progress);
    board_leave_transfer(progress.rows);
}

void format_upload_result(const UploadProgress& progress, const char* file_name, std::uint64_t size,
                          UploadResult& result) {
    // Counts from show_transfer_start, so for a resumed upload the time covers only the part since
    // it went on.
    fill_upload_result(result, file_name, size, monotonic_ms() - progress.start_ms);
}

void failure_text(TransferFailure reason, int error, std::array<char, 80>& text) {
    // The zero fill leaves an empty string for a reason the switch does not know; snprintf cuts
    // longer texts at 79 bytes.
    text.fill('\0');
    switch (reason) {
        case TransferFailure::kConnectionLost:
            std::snprintf(text.data(), text.size(), "transfer failed: connection lost or too slow");
            return;
        case TransferFailure::kLengthBroken:
            std::snprintf(text.data(), text.size(), "transfer refused: not the length announced");
            return;
        case TransferFailure::kPaused:
            std::snprintf(text.data(), text.size(), "paused: connection lost or too slow, it can resume");
            return;
        case TransferFailure::kWriteFailed:
            if (error == kErrorDiskFull || error == kErrorHandleDiskFull) {
                std::snprintf(text.data(), text.size(), "transfer failed: the disk is full (error: %i)", error);
            } else {
                std::snprintf(text.data(), text.size(), "transfer failed: the file could not be written (error: %i)",
                              error);
            }
            return;
        case TransferFailure::kMalformed:
            std::snprintf(text.data(), text.size(), "transfer failed: malformed upload (no closing delimiter)");
            return;
        case TransferFailure::kStoreFailed:
            std::snprintf(text.data(), text.size(), "transfer failed: the file could not be stored (error: %i)",
                          error);
            return;
        case TransferFailure::kNotCreated:
            std::snprintf(text.data(), text.size(), find_message(kMsgCannotCreateFile).text, error);
            return;
    }
}

void waiting_text(std::uint64_t seconds, std::array<char, 80>& text) {
    text.fill('\0');
    // The cast matches %llu on platforms where uint64_t is unsigned long.
    std::snprintf(text.data(), text.size(), "waiting for the device: nothing received for %llu s",
                  static_cast<unsigned long long>(seconds));
}

}  // namespace bw
