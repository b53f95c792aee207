// Key input from the terminal, and the two calls used before any console
// exists.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/console.h"
#include "platform/posix/terminal_input.h"

namespace bw {

namespace {

// An Escape key alone and the start of an escape sequence begin alike: a
// sequence arrives in one burst, so ESC followed by a pause is the key.
constexpr int kSequencePauseMs = 50;

struct PendingInput {
    std::mutex mutex;  // two threads may both wait on the keys
    std::array<unsigned char, 256> bytes{};
    std::size_t length = 0;
};

PendingInput& pending_input() {
    static PendingInput pending;
    return pending;
}

std::size_t take_event(PendingInput& pending, bool complete, ConsoleInputEvent* event) {
    const std::size_t used = decode_key(pending.bytes.data(), pending.length, complete, event);
    if (used > 0) {
        std::memmove(pending.bytes.data(), pending.bytes.data() + used, pending.length - used);
        pending.length -= used;
    }
    return used;
}

bool more_input_within(int milliseconds) {
    pollfd descriptor{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&descriptor, 1, milliseconds);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

ssize_t read_some(unsigned char* into, std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, into, capacity);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

}  // namespace

int console_read_input(ConsoleInputEvent* event) {
    PendingInput& pending = pending_input();
    std::lock_guard<std::mutex> guard(pending.mutex);
    for (;;) {
        if (pending.length > 0) {
            if (take_event(pending, false, event) > 0) return 0;
            const bool full = pending.length == pending.bytes.size();
            if (full || !more_input_within(kSequencePauseMs)) {
                take_event(pending, true, event);
                return 0;
            }
        }
        const ssize_t got = read_some(pending.bytes.data() + pending.length, pending.bytes.size() - pending.length);
        if (got > 0) {
            pending.length += static_cast<std::size_t>(got);
            continue;
        }
        // End of input or a read error: what is left still counts, once.
        if (pending.length > 0) {
            take_event(pending, true, event);
            return 0;
        }
        return -1;
    }
}

void console_print_stdout(const char* text) {
    std::size_t count = std::strlen(text);
    while (count > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, text, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        count -= static_cast<std::size_t>(written);
    }
}

void console_wait_one_key() {
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        quiet.c_cc[VMIN] = 1;
        quiet.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    unsigned char key = 0;
    read_some(&key, 1);
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace bw
