#include "upload/multipart_fields.h"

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

}  // namespace bw
