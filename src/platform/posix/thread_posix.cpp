// Threads with a stack of a chosen size, mapped here and unmapped once the
// thread has ended and been joined. The C library would keep the stacks of ended threads for
// reuse, each with some tens of KiB still resident, so one burst of visitors
// would leave the program larger for good.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/posix/error_map.h"
#include "platform/thread.h"

namespace bw {

namespace {

struct ThreadStack {
    void* mapping = nullptr;  // the guard page, then the stack
    std::size_t mapped = 0;
};

struct StartRecord {
    ThreadBody body;
    void* argument;
    ThreadStack stack;
};

struct EndedThread {
    pthread_t thread;
    ThreadStack stack;
};

// Threads whose body has returned, handed to the reaper, which joins each as
// it ends and unmaps its stack. Never destroyed: a thread may still end while
// the process runs its exit handlers.
struct EndedThreads {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<EndedThread> threads;
};

EndedThreads& ended_threads() {
    static EndedThreads* ended = new EndedThreads;
    return *ended;
}

std::size_t page_bytes() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// The stack grows down towards an inaccessible page, so running past its end
// faults instead of writing over other memory.
int map_stack(std::size_t stack_bytes, ThreadStack& stack) {
    const std::size_t page = page_bytes();
    const std::size_t usable = (stack_bytes + page - 1) / page * page;
    void* mapping = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return error_from_errno(errno);
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        const int error = error_from_errno(errno);
        munmap(mapping, usable + page);
        return error;
    }
    stack = ThreadStack{mapping, usable + page};
    return 0;
}

// Joins each ended thread as soon as it has gone (a joined thread is never
// left over when the process exits) and gives its stack back.
void reap_ended_threads() {
    EndedThreads& ended = ended_threads();
    for (;;) {
        std::vector<EndedThread> reaped;
        {
            std::unique_lock<std::mutex> lock(ended.mutex);
            ended.arrived.wait(lock, [&] { return !ended.threads.empty(); });
            reaped.swap(ended.threads);
        }
        for (const EndedThread& thread : reaped) {
            pthread_join(thread.thread, nullptr);
            munmap(thread.stack.mapping, thread.stack.mapped);
        }
    }
}

void* run_body(void* raw) {
    StartRecord* record = static_cast<StartRecord*>(raw);
    const StartRecord copy = *record;
    delete record;
    copy.body(copy.argument);
    EndedThreads& ended = ended_threads();
    const std::lock_guard<std::mutex> lock(ended.mutex);
    ended.threads.push_back(EndedThread{pthread_self(), copy.stack});
    ended.arrived.notify_one();
    return nullptr;
}

// The reaper runs from the first thread on, for the life of the process.
bool start_reaper() {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t reaper;
    const bool started = pthread_create(&reaper, &attributes, [](void*) -> void* {
        reap_ended_threads();
        return nullptr;
    }, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

}  // namespace

int thread_start_detached(ThreadBody body, void* argument, std::size_t stack_bytes) {
    static const bool reaping = start_reaper();
    if (!reaping) return kErrorNotEnoughMemory;
    if (stack_bytes < static_cast<std::size_t>(PTHREAD_STACK_MIN)) stack_bytes = PTHREAD_STACK_MIN;
    ThreadStack stack;
    if (const int error = map_stack(stack_bytes, stack); error != 0) return error;
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0) {
        munmap(stack.mapping, stack.mapped);
        return error_from_errno(error);
    }
    const std::size_t guard = page_bytes();
    pthread_attr_setstack(&attributes, static_cast<char*>(stack.mapping) + guard, stack.mapped - guard);
    auto* record = new StartRecord{body, argument, stack};
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, run_body, record);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete record;
        munmap(stack.mapping, stack.mapped);
        return error_from_errno(error);
    }
    return 0;
}

}  // namespace bw
