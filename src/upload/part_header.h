#pragma once
// The header block of the file part at the start of an upload body.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bw {

// The block, CR LF CR LF included, must end within this many bytes of the body.
inline constexpr std::size_t kMaxPartHeaderLength = 2043;
inline constexpr std::size_t kFileNameCapacity = 512;

using FileName = std::array<char, kFileNameCapacity>;

// Looks for the block at the start of bytes[0, count). Returns its length and
// fills name (zero-terminated) with the file name; 0 when the block may still
// be completed by more bytes; -1 when the body is refused: no block within
// 2043 bytes, or no usable file name in it.
//
// The name is the text inside the double quotes after "filename=": at most 511
// bytes, no backslash; of it the part after the last "/" is kept, which must
// be neither empty, "." nor "..", hold no control byte nor a character that
// reorders or hides text (bidirectional controls, U+200E/200F, U+061C), and
// be a name the file system stores as a plain file (file_name_is_plain).
long parse_part_header(const char* bytes, std::size_t count, FileName& name);

// The same block, its file name left unjudged: sent is the text inside the
// quotes after "filename=", pointing into bytes, for a caller that checks it
// by other rules (a path inside a folder). The length, 0 or -1 as
// parse_part_header answers, -1 also when the block holds no such name.
long parse_part_header_sent(const char* bytes, std::size_t count, std::string_view& sent);

// What keeps one name (a single path component, "/" already split off) from
// being stored as a plain entry of a folder; kNone when nothing does.
enum class NameFault : std::uint8_t {
    kNone,
    kEmpty,      // empty, "." or ".."
    kBackslash,  // a separator of another system
    kControl,    // a control byte
    kDirection,  // a character that reorders or hides text
    kNotPlain,   // a name the file system stores otherwise, or as no file (a device)
};
NameFault name_fault(std::string_view component);

// The same rules for a name given anywhere else: 0 with name filled (the
// part after the last "/", zero-terminated), or -1.
int check_stored_name(std::string_view text, FileName& name);

}  // namespace bw
