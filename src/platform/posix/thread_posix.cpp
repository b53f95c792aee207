// Detached threads with a stack of a chosen size.
#include <pthread.h>

#include "platform/posix/error_map.h"
#include "platform/thread.h"

namespace bw {

namespace {

struct StartRecord {
    ThreadBody body;
    void* argument;
};

void* run_body(void* raw) {
    StartRecord* record = static_cast<StartRecord*>(raw);
    const StartRecord copy = *record;
    delete record;
    copy.body(copy.argument);
    return nullptr;
}

}  // namespace

int thread_start_detached(ThreadBody body, void* argument, std::size_t stack_bytes) {
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0) return error_from_errno(error);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stack_bytes >= static_cast<std::size_t>(PTHREAD_STACK_MIN)) pthread_attr_setstacksize(&attributes, stack_bytes);
    auto* record = new StartRecord{body, argument};
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, run_body, record);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete record;
        return error_from_errno(error);
    }
    return 0;
}

}  // namespace bw
