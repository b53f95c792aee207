#pragma once
// Which names an uploaded file may be stored under. The rules are those of
// the strictest file system the program runs on, whatever the platform, so a
// name is accepted or refused the same way everywhere.

#include <string_view>

namespace bw {

// True when the name (one path component, already taken out of the visitor's
// path) stays a plain file of the download directory: not empty, "." or "..";
// no control byte; none of : < > " | ? * / \ (a ":" would name an alternate
// data stream on Windows); no trailing dot or space (Windows drops them, so
// the file would land under another name); and not a device name of Windows
// (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$), with or without an
// extension, in any letter case: "NUL.txt" would be written into the null
// device and reported as stored.
bool is_storable_file_name(std::string_view name);

}  // namespace bw
