#pragma once
// Console input records as the program's input events. Pure, so the rule
// can be checked without a console.

#include <windows.h>

#include "platform/console.h"

namespace bw {

// A key press with an ASCII character is a key-down event with that
// character. Everything else is an event without one, as on a terminal: a
// key release, a key without a character (arrows, function keys, Shift), a
// character beyond ASCII (no single byte stands for it: its UTF-8 bytes are
// the event's text, for a character of the basic plane), and mouse, focus,
// menu and size events.
ConsoleInputEvent input_event_of(const INPUT_RECORD& record);

}  // namespace bw
