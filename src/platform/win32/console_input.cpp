// Key input from the console, and the two calls used before any console
// exists.
#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/console.h"
#include "platform/win32/console_key.h"
#include "platform/win32/wide_text.h"

namespace bw {

namespace {

// A key held down arrives as one record with a repeat count; the rest of
// the count is handed out before the next record is read.
struct PendingInput {
    std::mutex mutex;  // two threads may both wait on the keys
    HANDLE input = INVALID_HANDLE_VALUE;
    ConsoleInputEvent repeated;
    WORD repeats_left = 0;
};

PendingInput& pending_input() {
    static PendingInput pending;
    return pending;
}

// The console's own input, opened by name once there is a console: the
// standard input may have been redirected away from it.
HANDLE console_input_handle(PendingInput& pending) {
    if (pending.input == INVALID_HANDLE_VALUE) {
        pending.input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    }
    return pending.input;
}

bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void write_bytes(HANDLE handle, const char* text, std::size_t count) {
    while (count > 0) {
        DWORD written = 0;
        const DWORD chunk = count > 65536 ? 65536 : static_cast<DWORD>(count);
        if (!WriteFile(handle, text, chunk, &written, nullptr) || written == 0) return;
        text += written;
        count -= written;
    }
}

}  // namespace

int console_read_input(ConsoleInputEvent* event) {
    PendingInput& pending = pending_input();
    std::lock_guard<std::mutex> guard(pending.mutex);
    if (pending.repeats_left > 0) {
        --pending.repeats_left;
        *event = pending.repeated;
        return 0;
    }
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!ReadConsoleInputW(console_input_handle(pending), &record, 1, &count) || count == 0) return -1;
    *event = input_event_of(record);
    if (record.EventType == KEY_EVENT && event->key_down && record.Event.KeyEvent.wRepeatCount > 1) {
        pending.repeated = *event;
        pending.repeats_left = static_cast<WORD>(record.Event.KeyEvent.wRepeatCount - 1);
    }
    return 0;
}

// A console gets the text as UTF-16, so that it shows the same on every code
// page; a file or pipe gets the bytes.
void console_print_stdout(const char* text) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
    std::wstring wide;
    if (is_console(output) && wide_from_utf8(text, wide)) {
        DWORD written = 0;
        WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    write_bytes(output, text, std::strlen(text));
}

// Console input is read as records, which are never echoed; any other input
// ends the wait with one byte or its end.
void console_wait_one_key() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
    if (!is_console(input)) {
        char byte = 0;
        DWORD count = 0;
        ReadFile(input, &byte, 1, &count, nullptr);
        return;
    }
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count) || count == 0) return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

}  // namespace bw
