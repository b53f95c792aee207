#pragma once
// Whether the tests run under Wine, which lacks a few of Windows' parts (a
// Schannel server, named streams): those tests say so and skip.

#include <windows.h>

namespace bw::test {

inline bool running_on_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace bw::test
