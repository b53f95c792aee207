#pragma once
// The ways the process ends on purpose once the console exists.

#include "platform/net.h"

namespace bw {

// Each path gives the terminal back and then leaves the line, when given,
// that says why the program ended.

// Closes everything the plain quit path closes and ends the process with 0.
[[noreturn]] void plain_quit_cleanup(Socket client, const char* stop_line);
// The stop shared by the control events, a failed start-up and the quit
// command over TLS.
[[noreturn]] void stop_everything(int exit_code, const char* stop_line = nullptr);
// What stop_everything closes and removes, without ending the process: for
// the keyboard's stop keys, whose default action ends it afterwards.
void release_everything(const char* stop_line = nullptr);

}  // namespace bw
