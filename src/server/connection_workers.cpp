#include "server/connection_workers.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/process.h"

namespace bw {
namespace {

// One waiting thread: the work handed to it, and its own wake-up.
struct Waiter {
    std::condition_variable wake;
    ThreadBody body = nullptr;
    void* argument = nullptr;
    Waiter* next = nullptr;
};

struct WaitingThreads {
    std::mutex mutex;
    Waiter* first = nullptr;  // the one that waited least comes first
    int count = 0;
    unsigned wait_ms = kConnectionThreadWaitMs;
};

WaitingThreads& waiting_threads() {
    static WaitingThreads threads;
    return threads;
}

struct QuietRoutines {
    std::mutex mutex;
    std::array<void (*)(), 4> routines{};
    int count = 0;
};

QuietRoutines& quiet_routines() {
    static QuietRoutines routines;
    return routines;
}

void run_quiet_routines() {
    QuietRoutines& quiet = quiet_routines();
    const std::lock_guard<std::mutex> lock(quiet.mutex);
    for (int i = 0; i < quiet.count; ++i) {
        quiet.routines[static_cast<std::size_t>(i)]();
    }
}

struct Work {
    ThreadBody body;
    void* argument;
};

void remove_waiter(WaitingThreads& threads, Waiter& waiter) {
    for (Waiter** link = &threads.first; *link != nullptr; link = &(*link)->next) {
        if (*link == &waiter) {
            *link = waiter.next;
            --threads.count;
            return;
        }
    }
}

// Waits for the next work. False when none came in time, or when enough
// threads wait already: the thread then ends.
bool wait_for_work(Work& work) {
    WaitingThreads& threads = waiting_threads();
    Waiter waiter;
    std::unique_lock<std::mutex> lock(threads.mutex);
    if (threads.count >= kWaitingConnectionThreads) {
        return false;
    }
    waiter.next = threads.first;
    threads.first = &waiter;
    ++threads.count;
    const bool handed = waiter.wake.wait_for(lock, std::chrono::milliseconds(threads.wait_ms),
                                             [&] { return waiter.body != nullptr; });
    if (!handed) {
        remove_waiter(threads, waiter);
        return false;
    }
    work = Work{waiter.body, waiter.argument};
    return true;
}

void serve_then_wait(void* raw) {
    Work work = *static_cast<Work*>(raw);
    delete static_cast<Work*>(raw);
    do {
        work.body(work.argument);
    } while (wait_for_work(work));
    // No connection came for a while: what the last ones freed goes back.
    run_quiet_routines();
    return_free_memory();
}

}  // namespace

int run_on_connection_thread(ThreadBody body, void* argument) {
    WaitingThreads& threads = waiting_threads();
    {
        const std::lock_guard<std::mutex> lock(threads.mutex);
        if (Waiter* waiter = threads.first; waiter != nullptr) {
            threads.first = waiter->next;
            --threads.count;
            waiter->body = body;
            waiter->argument = argument;
            // Told under the lock: the waiter cannot time out and leave
            // between being taken off the list and being woken.
            waiter->wake.notify_one();
            return 0;
        }
    }
    auto* work = new Work{body, argument};
    const int error = thread_start_detached(serve_then_wait, work, kConnectionStackBytes);
    if (error != 0) {
        delete work;
    }
    return error;
}

void when_connections_quiet(void (*release)()) {
    QuietRoutines& quiet = quiet_routines();
    const std::lock_guard<std::mutex> lock(quiet.mutex);
    for (int i = 0; i < quiet.count; ++i) {
        if (quiet.routines[static_cast<std::size_t>(i)] == release) return;
    }
    if (quiet.count < static_cast<int>(quiet.routines.size())) {
        quiet.routines[static_cast<std::size_t>(quiet.count++)] = release;
    }
}

void set_connection_thread_wait(unsigned milliseconds) {
    WaitingThreads& threads = waiting_threads();
    const std::lock_guard<std::mutex> lock(threads.mutex);
    threads.wait_ms = milliseconds;
}

int waiting_connection_threads() {
    WaitingThreads& threads = waiting_threads();
    const std::lock_guard<std::mutex> lock(threads.mutex);
    return threads.count;
}

}  // namespace bw
