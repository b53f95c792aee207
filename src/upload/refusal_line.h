#pragma once
// The line a refused upload leaves in the activity area: why, and the name
// as the device sent it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace bw {

enum class UploadRefusal : std::uint8_t {
    kUnstorableName,  // a name the PC cannot store a file under
    kNoRoom,          // the announced length does not fit on the disk
};

using RefusalLine = std::array<char, 1024>;

// The line within cells screen cells: the reason, then the name in double
// quotes, escaped (escape_for_screen) and cut to what room is left; for want
// of room, the free bytes (when known) after the name, which are never cut for it.
void format_refusal_line(UploadRefusal reason, std::string_view sent_name, std::uint64_t length, int cells,
                         RefusalLine& out, std::optional<std::uint64_t> free_bytes = std::nullopt);
// Shows it on the next free row of the activity area.
void show_upload_refusal(UploadRefusal reason, std::string_view sent_name, std::uint64_t length,
                         std::optional<std::uint64_t> free_bytes = std::nullopt);

}  // namespace bw
