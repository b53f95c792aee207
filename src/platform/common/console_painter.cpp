// The painter's pacing: it sleeps until asked, then paints no sooner than one
// period after its last paint, so the first change after a quiet spell shows
// at once and a stream of changes shows at the pace.
#include "platform/common/console_painter.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <thread>

#include "platform/thread.h"

namespace bw {

namespace {

// The painter renders into buffers of its backend's, never on its stack.
constexpr std::size_t kPainterStackBytes = kConnectionStackBytes;

constexpr int kExitLockTries = 50;
constexpr auto kExitLockPause = std::chrono::milliseconds(5);

struct Painter {
    std::mutex mutex;
    std::condition_variable asked;
    bool wanted = false;            // a paint was asked for since the last began
    std::uintptr_t generation = 0;  // the painter that may run; others end
    PaintBody paint = nullptr;
    // Set by the first ask after a paint began; the ones after it have
    // nothing to add, the paint to come takes the grid as it is then.
    std::atomic<bool> asking{false};
    std::mutex output;
};

// Never destroyed: a painter may still wait on it while the process exits.
Painter& painter() {
    static Painter* const state = new Painter;
    return *state;
}

void paint_loop(void* argument) {
    const auto mine = reinterpret_cast<std::uintptr_t>(argument);
    Painter& state = painter();
    auto last_paint = std::chrono::steady_clock::now() - kPaintPeriod;
    for (;;) {
        PaintBody paint = nullptr;
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            state.asked.wait(lock, [&] { return state.wanted || state.generation != mine; });
            if (state.generation != mine) return;
            state.wanted = false;
            paint = state.paint;
        }
        std::this_thread::sleep_until(last_paint + kPaintPeriod);
        {
            const std::lock_guard<std::mutex> lock(state.mutex);
            if (state.generation != mine) return;
        }
        state.asking = false;
        last_paint = std::chrono::steady_clock::now();
        paint();
    }
}

}  // namespace

int painter_start(PaintBody paint) {
    Painter& state = painter();
    std::uintptr_t generation = 0;
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        generation = ++state.generation;
        state.paint = paint;
        state.wanted = false;
        state.asking = false;
    }
    state.asked.notify_all();
    return thread_start_detached(paint_loop, reinterpret_cast<void*>(generation), kPainterStackBytes);
}

void painter_wake() {
    Painter& state = painter();
    if (state.asking.exchange(true)) return;
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.wanted = true;
    }
    state.asked.notify_one();
}

void painter_stop() {
    Painter& state = painter();
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        ++state.generation;
        state.paint = nullptr;
    }
    state.asked.notify_all();
}

std::mutex& painter_output_lock() { return painter().output; }

// Tried in short steps, as console_try_lock_for_exit is.
bool painter_try_lock_output_for_exit() {
    for (int attempt = 0; attempt < kExitLockTries; ++attempt) {
        if (painter().output.try_lock()) return true;
        std::this_thread::sleep_for(kExitLockPause);
    }
    return false;
}

}  // namespace bw
