#pragma once
// Which names Windows stores as a plain file of a folder under exactly that
// name.

#include <string_view>

namespace bw {

// False for a name Windows would read as something else: one holding any of
// : < > " | ? * / \ or a control byte (a ":" names an alternate data stream);
// one ending in a dot or a space (Windows drops them, so the file would land
// under another name); a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
// CONIN$, CONOUT$), with or without an extension, in any letter case, since
// "NUL.txt" would be written into the null device and reported as stored;
// and "", "." and "..".
bool is_windows_plain_file_name(std::string_view name);

}  // namespace bw
