/*
 * Turns a "/"-joined relative path from a visitor into a FolderPath, or refuses it with the first
 * fault met. read_folder_path walks the text once from left to right, has each component judged by
 * component_fault, which adds its own checks to name_fault, and notes where the component ends.
 * The text is copied only after the whole path has passed, and path_component later cuts names out
 * of that copy by the noted ends. Every refusal inside the walk goes through refuse, so a caller
 * never sees a half-filled path.
 */
#include "upload/folder_path.h"

#include <cstring>

namespace bw {
namespace {

bool is_drive(std::string_view component) {
    if (component.size() != 2 || component[1] != ':') return false;
    const char letter = component[0];
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

// A separator written as an escape: harmless here, but a tool that decodes
// the name once more would split it.
bool has_encoded_separator(std::string_view component) {
    for (std::size_t at = component.find('%'); at != std::string_view::npos && at + 2 < component.size() + 0;
         at = component.find('%', at + 1)) {
        const char high = component[at + 1];
        // Setting bit 0x20 folds upper case to lower, so "%2F" and "%2f" both match: 'F' (0x46)
        // becomes 'f' (0x66).
        const char low = static_cast<char>(component[at + 2] | 0x20);
        if ((high == '2' && low == 'f') || (high == '5' && low == 'c')) return true;
    }
    return false;
}

PathFault component_fault(std::string_view component) {
    if (component.empty()) return PathFault::kEmptyComponent;
    if (component == "." || component == "..") return PathFault::kDotComponent;
    if (has_encoded_separator(component)) return PathFault::kEncodedSeparator;
    switch (name_fault(component)) {
        case NameFault::kNone: return PathFault::kNone;
        // Empty, "." and ".." have been answered above, so this case only keeps the switch
        // complete.
        case NameFault::kEmpty: return PathFault::kDotComponent;
        case NameFault::kBackslash: return PathFault::kBackslash;
        case NameFault::kControl: return PathFault::kControl;
        case NameFault::kDirection: return PathFault::kDirection;
        case NameFault::kNotPlain: return PathFault::kNotPlain;
    }
    return PathFault::kNotPlain;
}

int refuse(FolderPath& path, PathFault& fault, PathFault found) {
    // Components accepted before the fault have already raised count and filled ends, so both are
    // wiped here.
    path = FolderPath{};
    fault = found;
    return -1;
}

}  // namespace

// sent must not point into path.text, which is cleared before sent is read. An empty sent passes
// the root check and is then refused as one empty component.
int read_folder_path(std::string_view sent, FolderPath& path, PathFault& fault) {
    path = FolderPath{};
    fault = PathFault::kNone;
    if (sent.size() > kFolderPathBytesMax) return refuse(path, fault, PathFault::kTooLong);
    if (!sent.empty() && (sent.front() == '/' || sent.front() == '\\')) return refuse(path, fault, PathFault::kAbsolute);
    std::size_t begin = 0;
    while (true) {
        const std::size_t slash = sent.find('/', begin);
        const std::size_t end = slash == std::string_view::npos ? sent.size() : slash;
        const std::string_view component = sent.substr(begin, end - begin);
        if (path.count == 0 && is_drive(component)) return refuse(path, fault, PathFault::kAbsolute);
        const PathFault found = component_fault(component);
        if (found != PathFault::kNone) return refuse(path, fault, found);
        // Tested before the write below, which would otherwise run past the end of ends. A faulty
        // 18th component is reported by its own fault, not as too deep.
        if (path.count == kFolderPathComponentsMax) return refuse(path, fault, PathFault::kTooDeep);
        path.ends[path.count++] = static_cast<std::uint16_t>(end);
        if (slash == std::string_view::npos) break;
        begin = slash + 1;
    }
    if (path.count < 2) return refuse(path, fault, PathFault::kNoFolder);
    // At most 400 bytes go into the 512 zeroed ones, so the text stays zero-terminated.
    std::memcpy(path.text.data(), sent.data(), sent.size());
    return 0;
}

std::string_view path_component(const FolderPath& path, std::size_t index) {
    if (index >= path.count) return {};
    // A component starts one past the previous end, to skip the slash. In "Photos/2026/a.jpg" the
    // ends are 6, 11 and 17, so index 1 begins at 7 and is 4 bytes long.
    const std::size_t begin = index == 0 ? 0 : path.ends[index - 1] + 1u;
    return std::string_view(path.text.data() + begin, path.ends[index] - begin);
}

const char* path_fault_text(PathFault fault) {
    switch (fault) {
        case PathFault::kNone: return "";
        case PathFault::kAbsolute: return "the path starts at a root or a drive";
        case PathFault::kEmptyComponent: return "the path has an empty name in it";
        case PathFault::kDotComponent: return "the path holds \".\" or \"..\"";
        case PathFault::kBackslash: return "a name holds a backslash";
        case PathFault::kEncodedSeparator: return "a name holds an escaped slash";
        case PathFault::kControl: return "a name holds a control character";
        case PathFault::kDirection: return "a name holds a character that reorders text";
        case PathFault::kNotPlain: return "a name the PC cannot store";
        case PathFault::kTooDeep: return "the folders go too deep";
        case PathFault::kTooLong: return "the path is too long";
        case PathFault::kNoFolder: return "the path names no folder";
    }
    return "";
}

}  // namespace bw
