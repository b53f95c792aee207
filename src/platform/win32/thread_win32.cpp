// Detached threads with a stack of a chosen size: the size is reserved, not
// committed, so an idle connection costs only the pages it touched.
#include <windows.h>

#include "platform/thread.h"
#include "platform/win32/error_map.h"

namespace bw {

namespace {

struct StartRecord {
    ThreadBody body;
    void* argument;
};

DWORD WINAPI run_body(LPVOID raw) {
    StartRecord* record = static_cast<StartRecord*>(raw);
    const StartRecord copy = *record;
    delete record;
    copy.body(copy.argument);
    return 0;
}

}  // namespace

int thread_start_detached(ThreadBody body, void* argument, std::size_t stack_bytes) {
    auto* record = new StartRecord{body, argument};
    HANDLE thread = CreateThread(nullptr, stack_bytes, run_body, record, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        const int error = last_windows_error();
        delete record;
        return error;
    }
    CloseHandle(thread);
    return 0;
}

}  // namespace bw
