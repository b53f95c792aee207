#include "upload/part_header.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/fs.h"

namespace bw {
namespace {

bool has_control_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// Characters that change the order or the visibility of what a file manager
// shows, so that "invoice<RLO>fdp.exe" reads as a PDF: the bidirectional
// embeddings, overrides and isolates (U+202A-202E, U+2066-2069), the
// left-to-right and right-to-left marks (U+200E, U+200F) and the Arabic
// letter mark (U+061C), in UTF-8.
bool has_direction_control(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto first = static_cast<unsigned char>(text[i]);
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (first == 0xD8 && second == 0x9C) return true;
        if (first != 0xE2 || i + 2 >= text.size()) continue;
        const auto third = static_cast<unsigned char>(text[i + 2]);
        if (second == 0x80 && ((third >= 0xAA && third <= 0xAE) || third == 0x8E || third == 0x8F)) return true;
        if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return true;
    }
    return false;
}

bool quoted_file_name(std::string_view block, std::string_view& text) {
    constexpr std::string_view kKey = "filename=\"";
    const std::size_t key = block.find(kKey);
    if (key == std::string_view::npos) return false;
    const std::size_t first = key + kKey.size();
    const std::size_t quote = block.find('"', first);
    if (quote == std::string_view::npos) return false;
    text = block.substr(first, quote - first);
    return true;
}

}  // namespace

NameFault name_fault(std::string_view component) {
    if (component.empty() || component == "." || component == "..") return NameFault::kEmpty;
    if (component.find('\\') != std::string_view::npos) return NameFault::kBackslash;
    if (has_control_byte(component)) return NameFault::kControl;
    if (has_direction_control(component)) return NameFault::kDirection;
    // What the PC's file system would store under another name, or not as a
    // file at all (a device on Windows), is refused like a backslash.
    if (!file_name_is_plain(component)) return NameFault::kNotPlain;
    return NameFault::kNone;
}

// The stored name's own rules: it must stay a plain entry of the download
// directory, whatever the visitor's device sent.
int check_stored_name(std::string_view text, FileName& name) {
    if (text.size() >= kFileNameCapacity) return -1;
    if (text.find('\\') != std::string_view::npos) return -1;
    const std::size_t slash = text.rfind('/');
    if (slash != std::string_view::npos) text = text.substr(slash + 1);
    if (name_fault(text) != NameFault::kNone) return -1;
    name.fill('\0');
    std::memcpy(name.data(), text.data(), text.size());
    return 0;
}

long parse_part_header_sent(const char* bytes, std::size_t count, std::string_view& sent) {
    const std::string_view window(bytes, std::min(count, kMaxPartHeaderLength));
    const std::size_t end = window.find("\r\n\r\n");
    if (end == std::string_view::npos) return count >= kMaxPartHeaderLength ? -1 : 0;
    const std::size_t length = end + 4;
    if (!quoted_file_name(window.substr(0, length), sent)) return -1;
    return static_cast<long>(length);
}

long parse_part_header(const char* bytes, std::size_t count, FileName& name) {
    std::string_view sent;
    const long length = parse_part_header_sent(bytes, count, sent);
    if (length > 0 && check_stored_name(sent, name) != 0) return -1;
    return length;
}

}  // namespace bw
