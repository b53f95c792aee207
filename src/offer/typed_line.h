#pragma once
// A line typed into the console, or pasted, or put there by dropping a file
// on the window (terminals type a dropped file's path as text): a path to
// offer, or the number of an offer to take back. A path may be quoted
// '...' or "..." or have its spaces escaped with a backslash, as terminals
// type them, or be a file:// address; on a PC whose paths are written with
// backslashes (Windows) a backslash is part of the path and escapes nothing.
// A pure reader over the caller's line.

#include <array>
#include <string_view>

namespace bw {

inline constexpr int kTypedEmpty = 0;   // nothing but spaces
inline constexpr int kTypedPath = 1;    // path holds it
inline constexpr int kTypedNumber = 2;  // number holds it: an offer to take back
inline constexpr int kTypedBroken = 3;  // an open quote, a path too long, or more than one path

struct TypedLine {
    std::array<char, 4096> path{};
    int number = 0;
};

int read_typed_line(std::string_view line, bool backslash_escapes, TypedLine& typed);

}  // namespace bw
