/*
 * Writes a file's identity as a quoted ETag and decides whether an If-Range value still names that
 * same file, by plain text comparison.
 */
#include "http/entity_tag.h"

#include <cstdio>

#include "http/field_syntax.h"

namespace bw {

void format_entity_tag(const FileVersion& version, EntityTagText& text) {
    text.fill('\0');
    // Four 16-digit numbers, three dashes and two quotes make 69 characters at most, so the 80
    // bytes never cut the tag.
    std::snprintf(text.data(), text.size(), "\"%llx-%llx-%llx-%llx\"",
                  static_cast<unsigned long long>(version.size),
                  static_cast<unsigned long long>(version.modified_ns),
                  static_cast<unsigned long long>(version.device),
                  static_cast<unsigned long long>(version.file_id));
}

bool if_range_matches(std::string_view value, std::string_view entity_tag, std::string_view last_modified) {
    const std::string_view given = trim_whitespace(value);
    // A blank value must not match an empty last_modified.
    if (given.empty()) return false;
    if (given.front() == '"' || given.substr(0, 2) == "W/") {
        // Only a strong tag may stand for the exact bytes.
        return given.front() == '"' && given == entity_tag;
    }
    return given == last_modified;
}

}  // namespace bw
