/*
 * Decides whether the output is drawn by a console window or a terminal. current_console_host
 * gathers the window class and the session sign and leaves the verdict to console_host_of, unless
 * a forced host is set, which bypasses both.
 */
#include "platform/win32/console_host.h"

#include <windows.h>

#include <array>
#include <atomic>

namespace bw {

namespace {

constexpr std::wstring_view kPseudoConsoleWindow = L"PseudoConsoleWindow";
constexpr std::wstring_view kConsoleWindowClass = L"ConsoleWindowClass";

std::atomic<bool> g_forced{false};
std::atomic<ConsoleHost> g_forced_host{ConsoleHost::kConsoleWindow};

}  // namespace

ConsoleHost console_host_of(const ConsoleHostSigns& signs) {
    if (signs.window_class == kPseudoConsoleWindow) return ConsoleHost::kTerminal;
    if (signs.window_class == kConsoleWindowClass) return ConsoleHost::kConsoleWindow;
    return signs.terminal_session ? ConsoleHost::kTerminal : ConsoleHost::kConsoleWindow;
}

ConsoleHost current_console_host() {
    if (g_forced) return g_forced_host;
    std::array<wchar_t, 64> name{};
    ConsoleHostSigns signs;
    const HWND window = GetConsoleWindow();
    if (window != nullptr) {
        const int length = GetClassNameW(window, name.data(), static_cast<int>(name.size()));
        if (length > 0) signs.window_class = std::wstring_view(name.data(), static_cast<std::size_t>(length));
    }
    // Given no buffer, the call returns the size needed, terminator included, so even an empty
    // variable counts as set.
    signs.terminal_session = GetEnvironmentVariableW(L"WT_SESSION", nullptr, 0) > 0;
    return console_host_of(signs);
}

void force_console_host_for_tests(ConsoleHost host) {
    // Stored before the flag, so a thread that sees the flag set also finds a host stored here.
    g_forced_host = host;
    g_forced = true;
}

void clear_forced_console_host() { g_forced = false; }

}  // namespace bw
