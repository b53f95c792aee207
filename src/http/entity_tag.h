#pragma once
// The validators of an offered file: its ETag, drawn from what identifies
// the file's contents (size, modification time, the file's own number on its
// device), and the If-Range check a resuming download manager relies on.

#include <array>
#include <cstdint>
#include <string_view>

namespace bw {

struct FileVersion {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t device = 0;
    std::uint64_t file_id = 0;
};

// A strong tag in quotes: "<size>-<modified>-<device>-<file id>" in hex.
using EntityTagText = std::array<char, 80>;
void format_entity_tag(const FileVersion& version, EntityTagText& text);

// Whether a range request's If-Range value still names the file as it is:
// a strong tag equal to ours, or a date equal to the Last-Modified text sent
// (a date in another form, a weak tag or anything else does not match, and
// the whole file goes out).
bool if_range_matches(std::string_view value, std::string_view entity_tag, std::string_view last_modified);

}  // namespace bw
