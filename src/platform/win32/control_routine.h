#pragma once
// The routine the console calls for its control events (Ctrl+C, Ctrl+Break,
// the window closed, logoff, shutdown), on a thread it starts for it. Named
// here so that the tests can hand it the events that Wine never sends.
#include <windows.h>

namespace bw {

BOOL WINAPI console_control_routine(DWORD event);

}  // namespace bw
