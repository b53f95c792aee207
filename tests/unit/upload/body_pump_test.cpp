#include "upload/body_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "console/activity_board.h"
#include "console/screen_cursor.h"
#include "platform/console.h"
#include "platform/errors.h"

namespace bw {
namespace {

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

// Hands out the body in receives of at most step bytes, then reports a close
// (0) or a failure (-1) when it has no more.
struct FakeBody {
    std::string bytes;
    std::size_t step = 1;
    std::size_t cut_at = std::string::npos;  // where the sender stops
    long at_cut = 0;
    std::size_t at = 0;  // written by the receiving thread only

    static long receive(void* context, char* into, std::size_t capacity) {
        FakeBody& body = *static_cast<FakeBody*>(context);
        const std::size_t end = std::min(body.cut_at, body.bytes.size());
        if (body.at >= end) return body.at_cut;
        const std::size_t count = std::min({capacity, body.step, end - body.at});
        std::memcpy(into, body.bytes.data() + body.at, count);
        body.at += count;
        return static_cast<long>(count);
    }
    BodySource source() { return BodySource{receive, this}; }
};

// What the store was handed, piece by piece; it refuses the piece of index
// refuse_at with refusal.
struct RecordingStore {
    std::mutex mutex;
    std::vector<std::size_t> pieces;
    std::string stored;
    std::size_t refuse_at = static_cast<std::size_t>(-1);
    int refusal = 0;

    static int store(void* context, char* piece, std::size_t count) {
        RecordingStore& self = *static_cast<RecordingStore*>(context);
        // The room in front of the piece is the store's to write.
        std::memset(piece - kPumpFrontRoom, '#', kPumpFrontRoom);
        const std::lock_guard<std::mutex> lock(self.mutex);
        if (self.pieces.size() == self.refuse_at) return self.refusal;
        self.pieces.push_back(count);
        self.stored.append(piece, count);
        return 0;
    }
    PieceStore sink() { return PieceStore{store, this}; }
};

class BodyPumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        console_open_offscreen();
        activity_board_start(ConsolePosition{21, 10});
        start_transfer_display(progress_);
    }
    void TearDown() override { end_transfer_display(progress_); }

    UploadProgress progress_;
};

// Every byte arrives once and in order, in whole pieces but the last, however
// the connection splits the body (down to one byte per receive), for bodies
// written inline and those handed to the writer thread.
TEST_F(BodyPumpTest, PiecesArriveWholeAndInOrder) {
    const std::size_t lengths[] = {0, 1, kPumpPieceSize, kPumpPieceSize + 1, 5 * kPumpPieceSize + 77};
    const std::size_t steps[] = {1, 1000, 16384, 1 << 20};
    unsigned seed = 1;
    for (const std::size_t length : lengths) {
        for (const std::size_t step : steps) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", step " << step);
            FakeBody body{random_bytes(length, seed++), step};
            RecordingStore store;
            const PumpOutcome outcome = pump_body(body.source(), length, store.sink(), progress_);
            EXPECT_EQ(outcome.end, PumpEnd::kComplete);
            EXPECT_EQ(outcome.received, length);
            EXPECT_TRUE(store.stored == body.bytes);
            for (std::size_t i = 0; i + 1 < store.pieces.size(); ++i) EXPECT_EQ(store.pieces[i], kPumpPieceSize);
            EXPECT_EQ(store.pieces.size(), (length + kPumpPieceSize - 1) / kPumpPieceSize);
        }
    }
}

// A body that breaks off keeps every byte that came before the break, the
// piece under way included, stored before the break is reported.
TEST_F(BodyPumpTest, ACutKeepsEverythingReceived) {
    const std::size_t length = 6 * kPumpPieceSize;
    const std::size_t cuts[] = {0, 1, kPumpPieceSize, 2 * kPumpPieceSize + 5, length - 1};
    for (const long at_cut : {0L, -1L}) {
        for (const std::size_t cut : cuts) {
            SCOPED_TRACE(testing::Message() << "cut at " << cut << ", receive " << at_cut);
            FakeBody body{random_bytes(length, static_cast<unsigned>(cut)), 4096, cut, at_cut};
            RecordingStore store;
            const PumpOutcome outcome = pump_body(body.source(), length, store.sink(), progress_);
            EXPECT_EQ(outcome.end, at_cut == 0 ? PumpEnd::kClosed : PumpEnd::kFailed);
            EXPECT_EQ(outcome.received, cut);
            EXPECT_TRUE(store.stored == body.bytes.substr(0, cut));
        }
    }
}

// A refused piece ends the body: nothing after it is stored, the receiving
// stops within the pieces already in flight, and the refusal is reported.
TEST_F(BodyPumpTest, ARefusedPieceStopsTheReceiving) {
    const std::size_t length = 64 * kPumpPieceSize;
    for (const std::size_t refuse_at : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
        SCOPED_TRACE(refuse_at);
        FakeBody body{random_bytes(length, 7), 65536};
        RecordingStore store;
        store.refuse_at = refuse_at;
        store.refusal = kErrorDiskFull;
        const PumpOutcome outcome = pump_body(body.source(), length, store.sink(), progress_);
        EXPECT_EQ(outcome.end, PumpEnd::kStoreFailed);
        EXPECT_EQ(outcome.store_result, kErrorDiskFull);
        EXPECT_EQ(store.pieces.size(), refuse_at);
        EXPECT_TRUE(store.stored == body.bytes.substr(0, refuse_at * kPumpPieceSize));
        EXPECT_LE(outcome.received, (refuse_at + kPumpPieces + 1) * kPumpPieceSize);
    }
}

// Receiving goes on while a piece is being stored: the store of the first
// piece waits (bounded) until the second has been received. A pump that
// received and stored by turns would never get there.
TEST_F(BodyPumpTest, ReceivingOverlapsStoring) {
    struct Gate {
        FakeBody body;
        std::mutex mutex;
        std::condition_variable received;
        bool second_piece_in = false;
        bool waited_in_vain = false;
        std::string stored;
    } gate;
    gate.body = FakeBody{random_bytes(4 * kPumpPieceSize, 3), 65536};
    const BodySource source{[](void* context, char* into, std::size_t capacity) -> long {
                                Gate& g = *static_cast<Gate*>(context);
                                const long count = FakeBody::receive(&g.body, into, capacity);
                                if (g.body.at >= 2 * kPumpPieceSize) {
                                    const std::lock_guard<std::mutex> lock(g.mutex);
                                    g.second_piece_in = true;
                                    g.received.notify_all();
                                }
                                return count;
                            },
                            &gate};
    const PieceStore store{[](void* context, char* piece, std::size_t count) -> int {
                               Gate& g = *static_cast<Gate*>(context);
                               std::unique_lock<std::mutex> lock(g.mutex);
                               if (g.stored.empty() &&
                                   !g.received.wait_for(lock, std::chrono::seconds(10),
                                                        [&] { return g.second_piece_in; })) {
                                   g.waited_in_vain = true;
                               }
                               g.stored.append(piece, count);
                               return 0;
                           },
                           &gate};
    const PumpOutcome outcome = pump_body(source, gate.body.bytes.size(), store, progress_);
    EXPECT_EQ(outcome.end, PumpEnd::kComplete);
    EXPECT_FALSE(gate.waited_in_vain);
    EXPECT_TRUE(gate.stored == gate.body.bytes);
}

}  // namespace
}  // namespace bw
