#include "upload/multipart_fields.h"

#include <limits>

namespace bw {

int boundary_from_content_type(std::string_view content_type, std::string_view& boundary) {
    constexpr std::string_view kKey = "boundary=";
    const std::size_t at = content_type.find(kKey);
    if (at == std::string_view::npos) return -1;
    std::string_view text = content_type.substr(at + kKey.size());
    // A quoted boundary is the same boundary; the body never carries the quotes.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    if (text.size() < kMinBoundaryLength || text.size() > kMaxBoundaryLength) return -1;
    boundary = text;
    return 0;
}

std::int64_t parse_content_length(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    // Accumulate toward the sign so that the most negative value fits too.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        const int digit = value[i] - '0';
        if (negative) {
            if (number < (kMin + digit) / 10) return kMin;
            number = number * 10 - digit;
        } else {
            if (number > (kMax - digit) / 10) return kMax;
            number = number * 10 + digit;
        }
    }
    return number;
}

}  // namespace bw
