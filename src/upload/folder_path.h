#pragma once
// The path of a file inside a folder the visitor sends: its components joined
// by "/", the first being the folder the visitor chose ("Photos/2026/a.jpg").
// Every component passes the rules of a stored name (name_fault); the path
// can only go down, so nothing it names lies outside the batch's top folder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "upload/part_header.h"

namespace bw {

// The top folder, at most 15 folders below it and the file: deeper trees are
// rare on a phone, and each level is one more folder to create and check.
inline constexpr std::size_t kFolderPathComponentsMax = 17;
// The whole relative path, in bytes: with the Downloads folder in front it
// stays well inside the 1,024 bytes of a path the program handles, and inside
// Windows' 260 for usual profiles when the names are short.
inline constexpr std::size_t kFolderPathBytesMax = 400;

enum class PathFault : std::uint8_t {
    kNone,
    kAbsolute,           // starts with "/" (or is a drive, "C:")
    kEmptyComponent,     // "a//b" or a trailing "/"
    kDotComponent,       // "." or ".."
    kBackslash,          // a backslash inside a component
    kEncodedSeparator,   // "%2F" or "%5C" left in a component
    kControl,            // a control byte
    kDirection,          // a character that reorders or hides text
    kNotPlain,           // a name the PC's file system cannot store as such
    kTooDeep,            // more than kFolderPathComponentsMax components
    kTooLong,            // more than kFolderPathBytesMax bytes
    kNoFolder,           // a single component: no folder around the file
};

struct FolderPath {
    // The path as sent, which read_folder_path found acceptable.
    FileName text{};
    std::size_t count = 0;
    // Where each component ends in text.
    std::array<std::uint16_t, kFolderPathComponentsMax> ends{};
};

// Splits sent at "/" and checks every component. 0 with path filled (kNone in
// fault), or -1 with the first fault found; path is then empty.
int read_folder_path(std::string_view sent, FolderPath& path, PathFault& fault);
std::string_view path_component(const FolderPath& path, std::size_t index);

// Why a path was refused, in a few words the page and the screen show.
const char* path_fault_text(PathFault fault);

}  // namespace bw
