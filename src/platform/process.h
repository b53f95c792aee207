#pragma once
// Process-wide services: how the process ends and the control events that
// end it from outside (the terminal closed, the system shutting down).

namespace bw {

enum ControlEvent : int {
    kControlInterrupt = 0,  // the keyboard's interrupt (Ctrl+C)
    kControlBreak = 1,      // the keyboard's other stop key (Ctrl+Break; Ctrl+\ on a terminal)
    kControlClose = 2,      // the console window (terminal) was closed
    kControlLogoff = 5,
    kControlShutdown = 6,   // the system asks the program to end
};

using ControlHandler = void (*)(ControlEvent event);

// Installs the handler for the control events. It runs on a thread of its
// own, never inside a signal handler, while the other threads go on.
// - Close, logoff, shutdown: the process ends when the handler returns (exit
//   code 1) unless it ended the process itself.
// - Interrupt, break: the handler cleans up and returns; the process then ends
//   by the key's default action (the shell sees it ended by that key), after
//   the console is restored. The handler must not end the process itself.
// Call it before any other thread starts: the threads started afterwards
// leave the control signals to the handler's thread. It also keeps a write
// to a closed connection from ending the process (an error code instead).
void set_control_handler(ControlHandler handler);

// Ends the process at once with the given code; the console is restored first.
[[noreturn]] void process_exit(int code);

void sleep_ms(unsigned milliseconds);

// The program's arguments as UTF-8 texts, the program's name first: argv
// itself on POSIX; on Windows read again from the wide command line, since
// argv holds them in the ANSI code page, which loses a file name outside it.
// Called once at start-up, before any other thread; the texts last the run.
const char* const* program_arguments(int argc, const char* const* argv, int& count);

// Every connection's buffers come and go with it: the memory of an ended
// connection goes back to the system rather than staying with the process,
// so a burst of visitors does not leave the program larger than before.
// Called once at start-up.
void release_ended_connection_memory();

// Hands the memory the heaps hold free back to the system. Called when the
// program falls quiet after a burst: what the burst's connections left free
// in the heaps would otherwise stay resident.
void return_free_memory();

}  // namespace bw
