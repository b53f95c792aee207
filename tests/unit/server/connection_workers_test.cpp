// Threads that wait for the next connection after serving one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "server/connection_workers.h"

namespace bw {
namespace {

// Waits (bounded) until the pool holds count waiting threads. The tests may
// run in one process, one after the other: threads an earlier test left
// waiting are counted too, until their wait ends.
bool settles_at(int count, int tries = 400) {
    for (int i = 0; i < tries; ++i) {
        if (waiting_connection_threads() == count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int left = 0;
    bool open = false;
};

void note_thread(void* raw) { *static_cast<std::thread::id*>(raw) = std::this_thread::get_id(); }

void wait_at_gate(void* raw) {
    Gate& gate = *static_cast<Gate*>(raw);
    std::unique_lock<std::mutex> lock(gate.mutex);
    ++gate.arrived;
    gate.changed.notify_all();
    gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.open; });
    // Told under the lock: the gate is gone once the test has seen everyone leave.
    ++gate.left;
    gate.changed.notify_all();
}

TEST(ConnectionWorkers, TheThreadThatServedOneConnectionServesTheNext) {
    set_connection_thread_wait(2000);
    ASSERT_TRUE(settles_at(0, 1000));
    std::thread::id first{};
    std::thread::id second{};
    ASSERT_EQ(run_on_connection_thread(note_thread, &first), 0);
    ASSERT_TRUE(settles_at(1));
    ASSERT_EQ(run_on_connection_thread(note_thread, &second), 0);
    ASSERT_TRUE(settles_at(1));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, std::this_thread::get_id());
}

TEST(ConnectionWorkers, ABurstLeavesNoMoreThanTheWaitingFew) {
    constexpr int kBurst = kWaitingConnectionThreads + 4;
    set_connection_thread_wait(2000);
    Gate gate;
    for (int i = 0; i < kBurst; ++i) ASSERT_EQ(run_on_connection_thread(wait_at_gate, &gate), 0);
    {
        // Every one of them runs at once: none waits for another to end.
        std::unique_lock<std::mutex> lock(gate.mutex);
        ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.arrived == kBurst; }));
        gate.open = true;
        gate.changed.notify_all();
    }
    EXPECT_TRUE(settles_at(kWaitingConnectionThreads));
    // The gate lives on this stack: every thread leaves it before it goes.
    std::unique_lock<std::mutex> lock(gate.mutex);
    ASSERT_TRUE(gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.left == kBurst; }));
}

// The threads that ran the quiet routine, in order: threads an earlier test
// left may still end (and run it) while a later test runs.
std::mutex g_quiet_mutex;
std::vector<std::thread::id> g_quiet_threads;
void count_quiet() {
    const std::lock_guard<std::mutex> lock(g_quiet_mutex);
    g_quiet_threads.push_back(std::this_thread::get_id());
}

// Where the list stood when the served job noted its thread: an id may be
// given again once its thread has ended, so only the calls after the note
// can be that thread's.
std::size_t g_noted_at = 0;

// The served job's note of its thread, under the routine's lock, where it
// is read.
void note_thread_for_quiet(void* raw) {
    const std::lock_guard<std::mutex> lock(g_quiet_mutex);
    *static_cast<std::thread::id*>(raw) = std::this_thread::get_id();
    g_noted_at = g_quiet_threads.size();
}

// How often the thread the served job noted ran the routine since (none
// before the job has run: no thread has the empty id).
int quiet_calls_from(const std::thread::id& served) {
    const std::lock_guard<std::mutex> lock(g_quiet_mutex);
    const auto from = g_quiet_threads.begin() + static_cast<std::ptrdiff_t>(g_noted_at);
    return static_cast<int>(std::count(from, g_quiet_threads.end(), served));
}

TEST(ConnectionWorkers, AThreadWithoutWorkEndsAndLetsGoOfKeptMemory) {
    set_connection_thread_wait(50);
    ASSERT_TRUE(settles_at(0, 1000));
    when_connections_quiet(count_quiet);
    when_connections_quiet(count_quiet);  // kept once
    std::thread::id served{};
    ASSERT_EQ(run_on_connection_thread(note_thread_for_quiet, &served), 0);
    // A thread ending under Wine can take seconds on a busy machine.
    EXPECT_TRUE(settles_at(0, 2000));
    for (int i = 0; i < 2000 && quiet_calls_from(served) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Once, by the one thread that ended (a routine given twice runs once).
    EXPECT_EQ(quiet_calls_from(served), 1);
}

}  // namespace
}  // namespace bw
