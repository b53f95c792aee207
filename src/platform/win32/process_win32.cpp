// How the process ends: the console's control events (Ctrl+C, Ctrl+Break,
// close, logoff, shutdown) reach the control handler on a thread the system
// starts for them.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/win32/control_routine.h"
#include "platform/win32/wide_text.h"

namespace bw {

namespace {

std::atomic<ControlHandler> g_handler{nullptr};

}  // namespace

BOOL WINAPI console_control_routine(DWORD event) {
    switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        const ControlHandler handler = g_handler.load();
        if (handler != nullptr) handler(static_cast<ControlEvent>(event));
        process_exit(1);
    }
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: {
        // The handler cleans up and returns; the system's default action then
        // ends the process, as the key asks.
        const ControlHandler handler = g_handler.load();
        if (handler != nullptr) handler(static_cast<ControlEvent>(event));
        console_restore();
        return FALSE;
    }
    default:
        return FALSE;
    }
}

void set_control_handler(ControlHandler handler) {
    g_handler = handler;
    static std::atomic<bool> installed{false};
    if (!installed.exchange(true)) {
        SetConsoleCtrlHandler(console_control_routine, TRUE);
    }
}

void process_exit(int code) {
    console_restore();
    ExitProcess(static_cast<UINT>(code));
}

void sleep_ms(unsigned milliseconds) { Sleep(milliseconds); }

const char* const* program_arguments(int argc, const char* const* argv, int& count) {
    // Written here once, before any other thread starts; only read after.
    static std::vector<std::string> texts;
    static std::vector<const char*> pointers;
    count = argc;
    int wide_count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wide_count);
    if (wide == nullptr) return argv;
    for (int i = 0; i < wide_count; ++i) {
        const std::size_t length = std::wcslen(wide[i]);
        std::string text(length * 3 + 1, '\0');
        if (utf8_from_wide(wide[i], length, text.data(), text.size()) != 0) {
            LocalFree(wide);
            return argv;
        }
        text.resize(std::strlen(text.c_str()));
        texts.push_back(std::move(text));
    }
    LocalFree(wide);
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    pointers.push_back(nullptr);
    count = wide_count;
    return pointers.data();
}

// The process heap gives large blocks back to the system by itself.
void release_ended_connection_memory() {}

void return_free_memory() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace bw
