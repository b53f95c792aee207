#pragma once
// Which console host the program draws on, as far as its grid-line
// attributes go. The classic console window draws them; a terminal that
// hosts the console through a pseudo console (Windows Terminal, the default
// for new consoles on Windows 11) gets the cells' text and colours and may
// leave the lines out, so there the lines have to be drawn as characters.

#include <string_view>

namespace bw {

enum class ConsoleHost {
    kConsoleWindow,  // draws grid lines
    kTerminal,       // may not: lines go into the cells' text
};

// What tells the hosts apart: the class of the window GetConsoleWindow gives
// (empty when there is none) and whether WT_SESSION is set, which Windows
// Terminal sets for what runs in it.
struct ConsoleHostSigns {
    std::wstring_view window_class;
    bool terminal_session = false;
};

// A pseudo console's stand-in window says so by its class. A classic console
// window is the classic host even with WT_SESSION set, which a program
// started in its own window from a Windows Terminal tab inherits.
ConsoleHost console_host_of(const ConsoleHostSigns& signs);

// The host of the console this process is attached to, or the one tests
// asked for.
ConsoleHost current_console_host();

// For tests: makes current_console_host() give this host until cleared.
void force_console_host_for_tests(ConsoleHost host);
void clear_forced_console_host();

}  // namespace bw
