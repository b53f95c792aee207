#pragma once
// Key presses from a terminal in raw mode, as console input events. A pure
// decoder over the bytes read so far.

#include <cstddef>

#include "platform/console.h"

namespace bw {

// Decodes the event at the start of bytes and returns how many bytes it
// took, or 0 when the bytes so far could still grow into a longer sequence
// (a lone ESC, a cut escape sequence or UTF-8 character). With `complete`
// set (nothing more is coming soon) it never returns 0 for non-empty input.
//
// A byte below 0x80 is a key-down event with that character (ESC alone is
// the Escape key). An escape sequence (CSI or SS3 from an arrow, function or
// editing key, ESC with a key held with Alt) and a non-ASCII character are
// one event each without a character, so none of their bytes reads as a key;
// a whole non-ASCII character's bytes are the event's text.
std::size_t decode_key(const unsigned char* bytes, std::size_t count, bool complete, ConsoleInputEvent* event);

}  // namespace bw
