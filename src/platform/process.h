#pragma once
// Process-wide services: how the process ends and the control events that
// end it from outside (the terminal closed, the system shutting down).

namespace bw {

enum ControlEvent : int {
    kControlClose = 2,     // the console window (terminal) was closed
    kControlLogoff = 5,
    kControlShutdown = 6,  // the system asks the program to end
};

using ControlHandler = void (*)(ControlEvent event);

// Installs the handler for the close, logoff and shutdown events. It runs on
// a thread of its own, never inside a signal handler; the process ends when it
// returns (exit code 1) unless it ended the process itself. An interrupt from
// the keyboard keeps its default action, after the console is restored.
// Call it before any other thread starts: the threads started afterwards
// leave the control signals to the handler's thread. It also keeps a write
// to a closed connection from ending the process (an error code instead).
void set_control_handler(ControlHandler handler);

// Ends the process at once with the given code; the console is restored first.
[[noreturn]] void process_exit(int code);

void sleep_ms(unsigned milliseconds);

}  // namespace bw
