#include "upload/flush_behind.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/thread.h"

namespace bw {

// Every field below file is guarded by mutex. file is the thread's own
// handle, closed by the thread as it ends.
struct FlushBehind {
    FileHandle file = kInvalidFile;
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;    // a flush is wanted
    bool busy = false;     // a flush is under way
    bool ending = false;   // the owner waits for the thread to end
    bool ended = false;    // the thread touches nothing of this any more
    int failure = 0;       // the first flush that failed
};

namespace {

void flush_when_asked(void* argument) {
    FlushBehind& flusher = *static_cast<FlushBehind*>(argument);
    std::unique_lock<std::mutex> lock(flusher.mutex);
    for (;;) {
        flusher.changed.wait(lock, [&] { return flusher.asked || flusher.ending; });
        if (!flusher.asked) break;
        flusher.asked = false;
        flusher.busy = true;
        lock.unlock();
        const int result = file_sync_behind(flusher.file);
        lock.lock();
        if (result != 0 && flusher.failure == 0) flusher.failure = result;
        flusher.busy = false;
        if (flusher.ending) break;
    }
    file_close(flusher.file);
    flusher.ended = true;
    flusher.changed.notify_all();
}

}  // namespace

FlushBehind* flush_behind_start(FileHandle file) {
    int error = 0;
    const FileHandle own = file_duplicate(file, &error);
    if (own == kInvalidFile) return nullptr;
    auto* flusher = new (std::nothrow) FlushBehind;
    if (flusher == nullptr) {
        file_close(own);
        return nullptr;
    }
    flusher->file = own;
    if (thread_start_detached(flush_when_asked, flusher, kConnectionStackBytes) != 0) {
        file_close(own);
        delete flusher;
        return nullptr;
    }
    return flusher;
}

bool flush_behind_ask(FlushBehind& flusher) {
    {
        const std::lock_guard<std::mutex> lock(flusher.mutex);
        if (flusher.busy || flusher.asked) return false;
        flusher.asked = true;
    }
    flusher.changed.notify_all();
    return true;
}

FlushBehind* flush_behind_rest(FlushBehind* flusher, int& failure) {
    failure = 0;
    if (flusher == nullptr) return nullptr;
    {
        const std::lock_guard<std::mutex> lock(flusher->mutex);
        if (flusher->busy || flusher->asked) return flusher;
    }
    failure = flush_behind_end(flusher);
    return nullptr;
}

int flush_behind_end(FlushBehind* flusher) {
    if (flusher == nullptr) return 0;
    int failure = 0;
    {
        std::unique_lock<std::mutex> lock(flusher->mutex);
        flusher->ending = true;
        flusher->asked = false;
        flusher->changed.notify_all();
        flusher->changed.wait(lock, [&] { return flusher->ended; });
        failure = flusher->failure;
    }
    delete flusher;
    return failure;
}

}  // namespace bw
