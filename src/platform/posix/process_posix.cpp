// How the process ends: the control events from outside arrive as signals
// and are turned into calls of the control handler on a thread of their own.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/console.h"
#include "platform/posix/console_session.h"
#include "platform/sanitizers.h"
#include "platform/process.h"

namespace bw {

namespace {

std::atomic<ControlHandler> g_handler{nullptr};

// SIGHUP: the terminal closed; SIGTERM: the system asks the program to end;
// SIGWINCH: the terminal changed size; SIGINT and SIGQUIT: Ctrl+C and Ctrl+\.
sigset_t control_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGWINCH);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGQUIT);
    return signals;
}

void call_handler(ControlEvent event) {
    const ControlHandler handler = g_handler.load();
    if (handler != nullptr) handler(event);
}

[[noreturn]] void run_handler(ControlEvent event) {
    call_handler(event);
    process_exit(1);
}

// The keyboard's keys keep their default action, so the shell sees the
// program ended by the signal; the handler's clean-up and the terminal come first.
[[noreturn]] void end_by_signal(int number) {
    console_restore();
    ::signal(number, SIG_DFL);
    ::raise(number);  // stays pending: it is blocked on this thread
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, number);
    ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    ::_exit(128 + number);
}

void wait_for_signals() {
    const sigset_t signals = control_signals();
    for (;;) {
        int number = 0;
        if (::sigwait(&signals, &number) != 0) continue;
        switch (number) {
            case SIGWINCH:
                console_redraw();
                break;
            case SIGHUP:
                run_handler(kControlClose);
            case SIGTERM:
                run_handler(kControlShutdown);
            default:
                call_handler(number == SIGQUIT ? kControlBreak : kControlInterrupt);
                end_by_signal(number);
        }
    }
}

}  // namespace

void set_control_handler(ControlHandler handler) {
    g_handler = handler;
    static std::once_flag started;
    std::call_once(started, [] {
        // A client that goes away mid-send is an error code, not the end.
        ::signal(SIGPIPE, SIG_IGN);
        // Threads started from here on inherit the mask, so only the signal
        // thread ever takes these signals.
        const sigset_t signals = control_signals();
        ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::thread(wait_for_signals).detach();
    });
}

void process_exit(int code) {
    console_restore();
    ::_exit(code);
}

const char* const* program_arguments(int argc, const char* const* argv, int& count) {
    count = argc;
    return argv;
}

void sleep_ms(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Blocks of a connection's size are mapped on their own and unmapped when
// freed; without a fixed threshold the allocator raises it after the first
// such block and keeps the later ones in its heaps. The threads share two
// heaps instead of one each: what a burst of connections freed in a heap of
// its own would otherwise stay with the process.
void release_ended_connection_memory() {
    constexpr int kOwnMappingFrom = 64 * 1024;
    constexpr int kHeaps = 2;
    mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
    mallopt(M_ARENA_MAX, kHeaps);
}

// The sanitizers bring allocators of their own, whose memory the C library's
// trim does not know (it faults on them).
void return_free_memory() {
    if (!kSanitizedBuild) malloc_trim(0);
}

}  // namespace bw
