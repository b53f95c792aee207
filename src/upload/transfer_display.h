#pragma once
// The console display of one transfer on rows of its own in the activity
// area: a boxed bar, the percentage, the speed of the last second and the file
// name, what went wrong when it fails, and the texts of the finished upload.
// A transfer that finds no rows free counts on regardless and draws itself,
// bar and all, once rows are given to it.

#include <array>
#include <cstdint>

#include "console/activity_board.h"
#include "console/messages.h"
#include "upload/upload_result.h"

namespace bw {

inline constexpr std::uint16_t kBarLeftEdge = 0x8c76;
inline constexpr std::uint16_t kBarRightEdge = 0x9476;

enum class TransferStage : std::uint8_t { kIdle, kEntered, kCounting, kFinished, kFailed };

enum class TransferFailure : std::uint8_t {
    kConnectionLost,  // the body stopped arriving: closed, reset or too slow
    kWriteFailed,     // the file could not be written (with the error code)
    kMalformed,       // the body ended without its closing delimiter
    kStoreFailed,     // the file could not be flushed or moved to its name (with the error code)
    kNotCreated,      // the temporary file could not be created: message 21
    kPaused,          // a resumable upload's append broke off: what arrived is kept
    kLengthBroken,    // a resumable upload's bytes do not add up to its announced length
};

struct UploadProgress {
    std::uint64_t percentage_base = 0;     // the body bytes the percentage refers to
    std::uint64_t counted = 0;             // bytes of the pieces counted so far
    std::uint64_t counted_at_refresh = 0;
    std::uint64_t start_ms = 0;            // monotonic time when counting starts
    std::uint64_t refresh_ms = 0;          // monotonic time of the last speed refresh
    bool speed_shown = false;
    std::uint8_t percentage = 0;
    std::uint8_t drawn_percentage = 0;     // what the bar's cells stand for, 2 per cell
    std::uint8_t shown_percentage = 0;     // the percentage beside the bar; 0: "   0 %"
    TransferStage stage = TransferStage::kIdle;
    TransferFailure failure = TransferFailure::kConnectionLost;
    int failure_error = 0;
    MessageId speed_message = kMsgSpeedKB;
    std::array<char, 42> speed_text{};     // the last speed, "%0.2f"
    std::array<char, 512> file_name{};     // what the file line shows
    bool sending = false;                  // a file going to the device: its line says it is sending
    TransferRows rows;                     // its place in the activity area
    // When body bytes last arrived, counted or not: written by the receiving
    // thread without the console lock, so only through note_transfer_bytes
    // and read atomically.
    std::uint64_t last_bytes_ms = 0;
    bool stalled = false;                  // its rows say it waits for the device
    std::uint64_t stall_seconds_shown = 0;
};

// A transfer that receives nothing for this long waits for its device.
inline constexpr std::uint64_t kStallMs = 5000;

// Takes rows in the activity area (or a place in the queue for them) and
// draws the bar's left edge at the start of its row.
void start_transfer_display(UploadProgress& progress);
// Starts the clock and shows the file line and "   0 %".
void show_transfer_start(UploadProgress& progress, const char* file_name, std::uint64_t percentage_base);
// The same for an upload that goes on after already bytes stored before: the
// bar and the percentage start from there.
void show_transfer_resume(UploadProgress& progress, const char* file_name, std::uint64_t percentage_base,
                          std::uint64_t already);
// Counts one piece: the speed at most once a second, more bar cells and the
// percentage when the percentage passed the drawn cells by more than 2 points.
void update_transfer_display(UploadProgress& progress, std::uint64_t count);
void update_transfer_display_at(UploadProgress& progress, std::uint64_t count, std::uint64_t now_ms);
// " 100 % " and the bar's right edge after the last cell.
void finish_transfer_display(UploadProgress& progress);
// Shows another name on the file line (the name the file was stored under).
void show_stored_name(UploadProgress& progress, const char* file_name);
// The transfer broke off: its rows say why in place of the percentage and
// the speed. A file that could not be created shows message 21 on the row
// below its rows when that row is free, else on its speed row.
void fail_transfer_display(UploadProgress& progress, TransferFailure reason, int error);
// Gives the rows back; what they show stays until the next transfer takes
// them. Called on every path once the display started; safe to call twice.
void end_transfer_display(UploadProgress& progress);

// Bytes of the body arrived (any, before they make a whole counted piece):
// called by the receiving thread after every receive that brought some.
void note_transfer_bytes(UploadProgress& progress);
void note_transfer_bytes_at(UploadProgress& progress, std::uint64_t now_ms);
// Whether a counting transfer has received nothing for kStallMs at now_ms.
bool transfer_stalled(const UploadProgress& progress, std::uint64_t now_ms);
// Looks at every running transfer: one whose receiving thread sits in a
// receive that brings nothing says on its speed row that it waits for the
// device, and goes back to its speed once bytes come again; a transfer given
// rows while it waits draws itself there. The program calls it about twice
// a second from a thread of its own.
void watch_transfers();
void watch_transfers_at(std::uint64_t now_ms);
// Fills the result with the stored name, its size and the time since the start.
void format_upload_result(const UploadProgress& progress, const char* file_name, std::uint64_t size,
                          UploadResult& result);

// What a failed transfer's speed row says, within the activity area's width.
void failure_text(TransferFailure reason, int error, std::array<char, 80>& text);
// What a waiting transfer's speed row says after seconds without a byte.
void waiting_text(std::uint64_t seconds, std::array<char, 80>& text);

}  // namespace bw
