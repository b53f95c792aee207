#pragma once
// Texts are UTF-8 inside the program and UTF-16 at every Windows call: the
// narrow calls would read them in the system's code page and garble any name
// outside it.

#include <cstddef>
#include <string>

namespace bw {

// The UTF-16 form of a UTF-8 text; false (and an empty result) when the text
// is not valid UTF-8.
bool wide_from_utf8(const char* text, std::wstring& wide);

// A path for the wide file calls: UTF-16, with "\" for every "/".
bool wide_path(const char* path, std::wstring& wide);

// A path for the file calls: as wide_path, made whole (from the current
// folder, "." and ".." resolved) and given the "\\?\" prefix ("\\?\UNC\"
// for a share), so that Windows neither cuts it at 260 characters nor reads
// its names (the program refuses device names, ":" and trailing dots itself).
bool file_call_path(const char* path, std::wstring& wide);

// Writes the UTF-8 form of count UTF-16 units into out, zero-terminated.
// Returns 0, or kErrorInsufficientBuffer (out then empty) when it does not fit.
int utf8_from_wide(const wchar_t* wide, std::size_t count, char* out, std::size_t capacity);

// As utf8_from_wide, for a path given back by Windows: "/" for every "\" and
// no trailing separator (except for a drive's root, "C:/").
int utf8_path_from_wide(const wchar_t* wide, std::size_t count, char* out, std::size_t capacity);

}  // namespace bw
