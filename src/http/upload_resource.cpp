/*
 * Converts between a 16-byte upload id and its request target. Parsing accepts just the spelling
 * that formatting produces, so the two are inverses of each other.
 */
#include "http/upload_resource.h"

#include <cstddef>

namespace bw {
namespace {

constexpr std::string_view kUploadPrefix = "/upload/";
constexpr std::string_view kHexDigits = "0123456789abcdef";

int digit_value(char c) {
    const std::size_t at = kHexDigits.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

int parse_upload_resource_target(std::string_view target, UploadResourceId& id) {
    // The length must be 8 + 2 * 16 = 40 characters, which keeps the digit indexes below in range.
    if (target.size() != kUploadPrefix.size() + 2 * id.size()) return -1;
    if (target.substr(0, kUploadPrefix.size()) != kUploadPrefix) return -1;
    const std::string_view digits = target.substr(kUploadPrefix.size());
    // Digits go into a local first, so id is unchanged when a later one is refused.
    UploadResourceId read{};
    for (std::size_t i = 0; i < read.size(); ++i) {
        const int high = digit_value(digits[2 * i]);
        const int low = digit_value(digits[2 * i + 1]);
        if (high < 0 || low < 0) return -1;
        read[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    id = read;
    return 0;
}

void format_upload_resource_target(const UploadResourceId& id, UploadResourceTarget& target) {
    target.fill('\0');
    std::size_t at = 0;
    for (const char c : kUploadPrefix) target[at++] = c;
    for (const std::uint8_t byte : id) {
        // High half first: the byte 0xa7 becomes "a7".
        target[at++] = kHexDigits[byte >> 4];
        target[at++] = kHexDigits[byte & 0x0f];
    }
}

}  // namespace bw
