// Notices as a flash of the console window's taskbar button, which stops once
// the user brings the window forward.
#include <windows.h>

#include <array>
#include <cstdio>
#include <mutex>

#include "platform/notify.h"

namespace bw {
namespace {

constexpr UINT kFlashes = 3;

// The end-to-end tests run where no taskbar exists: with BW_TEST_NOTICE_LOG
// naming a file, each notice is also written there as a line.
void write_test_trace(const char* text) {
    std::array<wchar_t, 1024> path{};
    const DWORD length = GetEnvironmentVariableW(L"BW_TEST_NOTICE_LOG", path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return;
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    std::FILE* file = _wfopen(path.data(), L"ab");
    if (file == nullptr) return;
    std::fprintf(file, "%s\n", text);
    std::fclose(file);
}

}  // namespace

void desktop_notice(const char* text) {
    write_test_trace(text);
    const HWND window = GetConsoleWindow();
    if (window == nullptr) return;
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = window;
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
    flash.uCount = kFlashes;
    flash.dwTimeout = 0;
    FlashWindowEx(&flash);
}

}  // namespace bw
