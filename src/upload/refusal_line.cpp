/*
 * Builds the one-line notice of a refused upload and puts it on the activity display. The line is
 * a fixed beginning, the name as sent but escaped, a closing quote and, for lack of room, the free
 * space when known. The fixed parts are measured first and the name gets the cells left over, so a
 * long name is cut rather than the reason.
 */
#include "upload/refusal_line.h"

#include <cstdio>
#include <cstring>

#include "console/activity_board.h"
#include "console/arrival_record.h"
#include "console/escaped_text.h"

namespace bw {

void format_refusal_line(UploadRefusal reason, std::string_view sent_name, std::uint64_t length, int cells,
                         RefusalLine& out, std::optional<std::uint64_t> free_bytes) {
    out.fill('\0');
    std::array<char, 96> prefix{};
    std::array<char, 48> suffix{};
    if (reason == UploadRefusal::kNoRoom) {
        SizeText size{};
        format_record_size(length, size);
        std::snprintf(prefix.data(), prefix.size(), "upload refused, no room for %s: \"", size.data());
        // Tests presence, not value: zero free bytes are still shown, while an unknown amount
        // leaves the suffix empty.
        if (free_bytes) {
            format_record_size(*free_bytes, size);
            std::snprintf(suffix.data(), suffix.size(), " (%s free)", size.data());
        }
    } else {
        std::snprintf(prefix.data(), prefix.size(), "upload refused, a name this PC cannot store: \"");
    }
    const int prefix_cells = static_cast<int>(std::strlen(prefix.data()));
    const int suffix_cells = static_cast<int>(std::strlen(suffix.data()));
    // The closing quote keeps its cell, so a cut name still reads as one.
    const int name_cells = cells - prefix_cells - 1 - suffix_cells;
    // Too narrow even for the fixed parts: out stays the empty text made by the fill above. With
    // 80 cells the 46-character name prefix leaves 80 - 46 - 1 - 0 = 33 for the name.
    if (name_cells < 0) return;
    std::memcpy(out.data(), prefix.data(), static_cast<std::size_t>(prefix_cells));
    // Room is kept for the closing quote, the suffix and the terminating zero.
    escape_for_screen(sent_name, name_cells, out.data() + prefix_cells,
                      out.size() - static_cast<std::size_t>(prefix_cells + suffix_cells) - 2);
    // Measured again because the escaped name may take less than the room it was given.
    const std::size_t length_now = std::strlen(out.data());
    out[length_now] = '"';
    std::memcpy(out.data() + length_now + 1, suffix.data(), static_cast<std::size_t>(suffix_cells));
}

void show_upload_refusal(UploadRefusal reason, std::string_view sent_name, std::uint64_t length,
                         std::optional<std::uint64_t> free_bytes) {
    RefusalLine line{};
    format_refusal_line(reason, sent_name, length, activity_line_cells(), line, free_bytes);
    show_activity_text(line.data());
}

}  // namespace bw
