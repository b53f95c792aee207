#include "upload/body_pump.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/thread.h"

// The pieces go round a ring: the receiving thread fills the one after the
// last it handed over, as soon as the writer has given it back, and the
// writer stores them in the order they were handed over. Everything in
// PumpRing below the buffers is guarded by its mutex; a buffer belongs to the
// receiver from the moment it is free until it is handed over, then to the
// writer until it is given back.

namespace bw {
namespace {

struct PieceBuffer {
    std::array<char, kPumpFrontRoom + kPumpPieceSize> bytes;
    std::size_t size = 0;
    char* piece() { return bytes.data() + kPumpFrontRoom; }
};

struct PumpRing {
    std::mutex mutex;
    // One condition for each side, signalled only while that side waits: a
    // wake-up costs more than a piece's copy, and a waking side that finds
    // the mutex still held sleeps once more.
    std::condition_variable piece_handed;  // the writer waits on it
    std::condition_variable piece_freed;   // the receiver waits on it
    bool writer_waiting = false;
    bool receiver_waiting = false;
    std::uint64_t handed = 0;  // pieces handed to the writer
    std::uint64_t stored = 0;  // pieces the writer has stored (and given back)
    bool receiving_ended = false;
    bool writer_ended = false;
    int store_result = 0;      // the first refusal of the store
    PieceStore store;
    // Not zeroed: a body of one piece touches one of them.
    std::array<PieceBuffer, kPumpPieces> buffers;
};

PieceBuffer& buffer_of(PumpRing& ring, std::uint64_t piece) { return ring.buffers[piece % kPumpPieces]; }

// The writer thread: stores each piece handed over, in order, until the
// receiving has ended and every piece is stored, or the store refuses one.
void write_pieces(void* argument) {
    PumpRing& ring = *static_cast<PumpRing*>(argument);
    std::unique_lock<std::mutex> lock(ring.mutex);
    for (;;) {
        if (ring.stored == ring.handed && !ring.receiving_ended) {
            ring.writer_waiting = true;
            ring.piece_handed.wait(lock, [&] { return ring.stored < ring.handed || ring.receiving_ended; });
            ring.writer_waiting = false;
        }
        if (ring.stored == ring.handed) break;
        PieceBuffer& buffer = buffer_of(ring, ring.stored);
        lock.unlock();
        const int result = ring.store.store(ring.store.context, buffer.piece(), buffer.size);
        lock.lock();
        if (result != 0) {
            ring.store_result = result;
            break;
        }
        ++ring.stored;
        if (ring.receiver_waiting) {
            // The ring outlives this: the receiver frees it only once the
            // writer has ended.
            lock.unlock();
            ring.piece_freed.notify_one();
            lock.lock();
        }
    }
    // The receiving thread frees the ring once it sees this: nothing of it is
    // touched after the lock is given up.
    ring.writer_ended = true;
    ring.piece_freed.notify_one();
}

// Receives up to wanted bytes. The count received; end is kComplete when all
// of them came, else why they did not.
std::size_t receive_piece(BodySource source, char* into, std::size_t wanted, PumpEnd& end, UploadProgress& progress) {
    std::size_t size = 0;
    end = PumpEnd::kComplete;
    while (size < wanted) {
        const long count = source.receive(source.context, into + size, wanted - size);
        if (count <= 0) {
            end = count == 0 ? PumpEnd::kClosed : PumpEnd::kFailed;
            break;
        }
        size += static_cast<std::size_t>(count);
        note_transfer_bytes(progress);
    }
    return size;
}

std::size_t piece_wanted(std::uint64_t length, std::uint64_t received) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(kPumpPieceSize, length - received));
}

// One piece at a time on the calling thread: a body of one piece, or one
// whose writer thread could not be started.
PumpOutcome pump_inline(BodySource source, std::uint64_t length, PieceStore store, UploadProgress& progress,
                        char* piece) {
    PumpOutcome outcome;
    while (outcome.received < length) {
        PumpEnd end = PumpEnd::kComplete;
        const std::size_t size = receive_piece(source, piece, piece_wanted(length, outcome.received), end, progress);
        outcome.received += size;
        if (size > 0) {
            const int result = store.store(store.context, piece, size);
            if (result != 0) {
                outcome.end = PumpEnd::kStoreFailed;
                outcome.store_result = result;
                return outcome;
            }
        }
        if (end != PumpEnd::kComplete) {
            outcome.end = end;
            return outcome;
        }
        if (outcome.received < length) update_transfer_display(progress, size);
    }
    return outcome;
}

// Waits on piece_freed until done holds.
template <typename Done>
void wait_as_receiver(PumpRing& ring, std::unique_lock<std::mutex>& lock, Done done) {
    if (done()) return;
    ring.receiver_waiting = true;
    ring.piece_freed.wait(lock, done);
    ring.receiver_waiting = false;
}

PumpOutcome pump_threaded(BodySource source, std::uint64_t length, UploadProgress& progress, PumpRing& ring) {
    PumpOutcome outcome;
    std::unique_lock<std::mutex> lock(ring.mutex);
    while (outcome.received < length) {
        wait_as_receiver(ring, lock, [&] { return ring.handed - ring.stored < kPumpPieces || ring.writer_ended; });
        // A refusal of the store ends the body here.
        if (ring.writer_ended) break;
        PieceBuffer& buffer = buffer_of(ring, ring.handed);
        lock.unlock();
        PumpEnd end = PumpEnd::kComplete;
        buffer.size = receive_piece(source, buffer.piece(), piece_wanted(length, outcome.received), end, progress);
        outcome.received += buffer.size;
        if (end == PumpEnd::kComplete && outcome.received < length) update_transfer_display(progress, buffer.size);
        lock.lock();
        if (buffer.size > 0) {
            ++ring.handed;
            if (ring.writer_waiting) {
                lock.unlock();
                ring.piece_handed.notify_one();
                lock.lock();
            }
        }
        if (end != PumpEnd::kComplete) {
            outcome.end = end;
            break;
        }
    }
    ring.receiving_ended = true;
    ring.piece_handed.notify_one();
    wait_as_receiver(ring, lock, [&] { return ring.writer_ended; });
    if (ring.store_result != 0) {
        outcome.end = PumpEnd::kStoreFailed;
        outcome.store_result = ring.store_result;
    }
    return outcome;
}

long receive_from_channel(void* context, char* into, std::size_t capacity) {
    return channel_receive(*static_cast<ClientChannel*>(context), into, capacity);
}

}  // namespace

BodySource channel_body_source(ClientChannel& channel) {
    BodySource source;
    source.receive = receive_from_channel;
    source.context = &channel;
    return source;
}

PumpOutcome pump_body(BodySource source, std::uint64_t length, PieceStore store, UploadProgress& progress) {
    // On the heap: a connection's thread has a small stack. A body of one
    // piece takes no more than its own size, so a small file costs no mapping
    // of a whole ring (mapped, touched and unmapped for every file of a
    // folder).
    if (length <= kPumpPieceSize) {
        const auto room = std::make_unique_for_overwrite<char[]>(kPumpFrontRoom + static_cast<std::size_t>(length));
        return pump_inline(source, length, store, progress, room.get() + kPumpFrontRoom);
    }
    const auto ring = std::make_unique_for_overwrite<PumpRing>();
    ring->store = store;
    if (thread_start_detached(write_pieces, ring.get(), kConnectionStackBytes) != 0) {
        return pump_inline(source, length, store, progress, ring->buffers[0].piece());
    }
    return pump_threaded(source, length, progress, *ring);
}

}  // namespace bw
