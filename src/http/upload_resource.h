#pragma once
// The address of an upload resource: "/upload/" and its 128-bit id as 32
// lower-case hexadecimal digits. One text per id, so an id names the
// resource whichever way it is written back.

#include <array>
#include <cstdint>
#include <string_view>

namespace bw {

using UploadResourceId = std::array<std::uint8_t, 16>;
using UploadResourceTarget = std::array<char, 41>;  // 40 characters and a zero

// 0 with id filled when target is exactly "/upload/" and 32 digits 0-9a-f;
// -1 for anything else (upper case, another length, more path, a query).
int parse_upload_resource_target(std::string_view target, UploadResourceId& id);

void format_upload_resource_target(const UploadResourceId& id, UploadResourceTarget& target);

}  // namespace bw
