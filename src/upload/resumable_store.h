#pragma once
// The uploads a visitor can resume: each is created by one request, grows by
// appends at its end, and leaves the table when it is complete (its file then
// stored under its name), cancelled, or left without an append for too long.
// One table serves the connection threads of both services.
//
// Results are integers: 0 for success, one of the negative codes below for
// the table's own answers, a positive error code (platform/errors.h) when a
// file could not be created, written, flushed or stored.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "http/upload_resource.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "upload/part_header.h"
#include "upload/upload_file.h"

namespace bw {

// 128 unpredictable bits: knowing one upload's address tells nothing of
// another's.
using UploadId = UploadResourceId;

// One address holds at most kAddressResumableUploadsMax unfinished uploads;
// the table has room for eight full shares, as many addresses as it takes to
// fill a service's connections, so a few addresses never keep another from
// starting one. A waiting upload costs its entry and no open file: its file
// is open only while a request adds to it.
inline constexpr int kAddressResumableUploadsMax = 16;
inline constexpr int kResumableUploadsMax = 8 * kAddressResumableUploadsMax;
// Only stored bytes keep an upload: a request that brings none does not.
inline constexpr std::uint64_t kResumableIdleLimitMs = 24ull * 60 * 60 * 1000;
// A full table gives the entry of the unfinished upload left alone the
// longest to a new one, once it has had no bytes for this long.
inline constexpr std::uint64_t kResumableRoomIdleMs = 10ull * 60 * 1000;
// A completed upload stays known this long, without its file, so a client
// that lost the last answer learns from the offset that nothing is left to
// send; its entry is the first to make room for a new upload.
inline constexpr std::uint64_t kCompletedKeepMs = 60ull * 60 * 1000;
// How long a request waits for the one write in progress of the append it
// takes over: a write of one buffer to a local disk.
inline constexpr std::uint64_t kWriteEndWaitMs = 30000;

enum ResumableResult : int {
    kResumableUnknown = -1,         // no such upload for this address (404)
    kResumableAddressFull = -2,     // the address holds its share of uploads (429)
    kResumableStoreFull = -3,       // every entry of the table is taken (503)
    kResumableOffsetMismatch = -4,  // not the stored offset, which comes back (409)
    kResumableLengthExceeded = -5,  // bytes beyond the announced length (400)
    kResumableLengthMismatch = -6,  // a length other than the one announced (400)
    kResumableIncomplete = -7,      // completion before the announced length (400)
    kResumableSuperseded = -8,      // the append was taken over or ended: stop
    kResumableBusy = -9,            // an earlier write did not end in time (503)
    kResumableCompleted = -10,      // the upload is complete: nothing more can be added
};

// What an upload holds while its bytes are still coming: its name and its
// file, open only while an append holds it (or the upload completes).
struct ResumableFile {
    FileName name{};
    UploadFile file;
};

struct ResumableUpload {
    bool in_use = false;
    UploadId id{};
    // Only the address that created the upload may use it.
    std::uint32_t address = 0;
    // From creation until the upload is stored or removed. On the heap: the
    // table's entries are made when the program starts, most stay empty, and
    // a name and a path for each would cost every entry some kilobytes.
    std::unique_ptr<ResumableFile> receiving;
    // Bytes stored, every one of them written whole and in order.
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> length;
    // The append that may write now; 0 when none runs.
    std::uint64_t lease_ticket = 0;
    // Its write is in progress outside the lock: the file stays as it is.
    bool writing = false;
    // Being flushed and renamed outside the lock: no longer to be found.
    bool completing = false;
    // Stored under its name; the entry only answers for its state now.
    bool completed = false;
    // When its last bytes were stored (or it was created, or completed).
    std::uint64_t last_append_ms = 0;
    // The time its appends took, for the duration the finished upload
    // shows: the pauses between them are not the sender's pace.
    std::uint64_t sending_ms = 0;
    // This run: the appends since the upload was made, last asked where it
    // stands (the sender resuming) or last broke off. The speed the finished
    // upload shows is this run's bytes over this run's time, so bytes sent
    // before a resume never count against time they were not sent in.
    std::uint64_t run_bytes = 0;
    std::uint64_t run_ms = 0;
};

struct ResumableStore {
    std::mutex mutex;
    std::condition_variable write_ended;
    // An upload with no append for this long is removed with its file.
    std::uint64_t idle_limit_ms = kResumableIdleLimitMs;
    // A full table takes the entry of an upload with no bytes for this long.
    std::uint64_t room_idle_ms = kResumableRoomIdleMs;
    std::uint64_t (*clock)() = monotonic_ms;
    std::uint64_t next_ticket = 1;
    std::array<ResumableUpload, kResumableUploadsMax> uploads{};
};

// The program's one table.
ResumableStore& resumable_store();

// One append's right to write, from begin_append.
struct AppendLease {
    int index = -1;
    UploadId id{};
    std::uint64_t ticket = 0;
    // Where this append's next byte goes.
    std::uint64_t offset = 0;
    // Where its first byte went.
    std::uint64_t begun_offset = 0;
    // When the append began, on the table's clock.
    std::uint64_t begun_ms = 0;
    // What the upload is, for the console.
    FileName name{};
    std::optional<std::uint64_t> length;
};

struct AppendRequest {
    std::uint64_t offset = 0;
    // Absent for a body whose length comes with its end.
    std::optional<std::uint64_t> content_length;
    // The whole upload's length, when the request tells it.
    std::optional<std::uint64_t> length;
};

struct UploadState {
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> length;
    bool complete = false;
    // Until the table may forget the upload.
    std::uint64_t remaining_ms = 0;
};

// A new upload from address, to be stored as name in directory (which ends
// with "/"), its temporary file created there now. When the table is full,
// a completed entry makes room, else the unfinished upload that has stored
// nothing for the longest, if that is room_idle_ms or more.
int create_resumable_upload(ResumableStore& store, const char* directory, std::uint32_t address, const char* name,
                            std::optional<std::uint64_t> length, UploadId& id);

// Starts an append. An append of the same upload still running is taken over:
// it can write no further byte (its next append_bytes is refused), and one
// write of it in progress ends first. The request's offset must be the stored
// one (else kResumableOffsetMismatch with stored_offset filled); its length
// must agree with one announced before, and is recorded when none was; its
// content may not pass the length. The file is cut back to the stored offset.
// A completed upload takes nothing more: kResumableCompleted.
int begin_append(ResumableStore& store, const UploadId& id, std::uint32_t address, const AppendRequest& request,
                 AppendLease& lease, std::uint64_t& stored_offset);
// Writes bytes that arrived whole at the upload's end and counts them stored.
// A failed write ends the append; bytes beyond the announced length remove
// the upload.
int append_bytes(ResumableStore& store, AppendLease& lease, const void* bytes, std::size_t count);
// Ends an append, whole (its body arrived) or broken off; what it stored
// stays. A broken one ends the upload's run.
void end_append(ResumableStore& store, const AppendLease& lease, bool whole = true);

// The run the last append ended, for the speed the finished upload shows.
struct UploadRun {
    std::uint64_t bytes = 0;
    std::uint64_t ms = 0;
};
// Ends the append as the upload's last: the file is flushed, renamed to the
// name or a numbered one that is free (stored), and the upload leaves the
// table's incomplete ones (it stays known as completed for a while). size is
// the number of bytes stored, sending_ms the time all its appends took, run
// (when given) the bytes and the time of the run this append ended, folder
// (when given) the folder it was stored in, ending with "/".
int complete_upload(ResumableStore& store, const AppendLease& lease, FileName& stored, std::uint64_t& size,
                    std::uint64_t& sending_ms, UploadRun* run = nullptr, UploadPath* folder = nullptr);

// The stored offset, length and completeness. A running append is taken over
// first, so the offset given is the one the next append must use; the sender
// resumes from here, so a new run begins.
int upload_state(ResumableStore& store, const UploadId& id, std::uint32_t address, UploadState& state);
// Ends a running append and removes the upload with its file (a completed
// one is only forgotten).
int cancel_upload(ResumableStore& store, const UploadId& id, std::uint32_t address);
// Removes the uploads left without an append for the idle limit. Every call
// above does this first.
void expire_uploads(ResumableStore& store);
// Removes every upload with its file, for a table that goes out of use.
void clear_resumable_uploads(ResumableStore& store);

}  // namespace bw
