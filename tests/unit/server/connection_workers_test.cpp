// Threads that wait for the next connection after serving one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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
    bool open = false;
};

void note_thread(void* raw) { *static_cast<std::thread::id*>(raw) = std::this_thread::get_id(); }

void wait_at_gate(void* raw) {
    Gate& gate = *static_cast<Gate*>(raw);
    std::unique_lock<std::mutex> lock(gate.mutex);
    ++gate.arrived;
    gate.changed.notify_all();
    gate.changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.open; });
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
}

std::atomic<int> g_quiet_calls{0};
void count_quiet() { ++g_quiet_calls; }

TEST(ConnectionWorkers, AThreadWithoutWorkEndsAndLetsGoOfKeptMemory) {
    set_connection_thread_wait(50);
    ASSERT_TRUE(settles_at(0, 1000));
    when_connections_quiet(count_quiet);
    when_connections_quiet(count_quiet);  // kept once
    const int before = g_quiet_calls.load();
    std::thread::id served{};
    ASSERT_EQ(run_on_connection_thread(note_thread, &served), 0);
    // A thread ending under Wine can take seconds on a busy machine.
    EXPECT_TRUE(settles_at(0, 2000));
    for (int i = 0; i < 2000 && g_quiet_calls.load() == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Once, by the one thread that ended (a routine given twice runs once).
    EXPECT_EQ(g_quiet_calls.load(), before + 1);
}

}  // namespace
}  // namespace bw
