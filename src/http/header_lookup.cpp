#include <cstddef>

#include "http/http_request.h"

namespace bw {
namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

int find_header(const HeaderTable& headers, std::string_view name) {
    for (int i = 0; i < kHeaderTableSize; ++i) {
        const std::string_view entry_name(headers[i].name.data());
        if (entry_name.empty()) {
            return -1;
        }
        // The whole name must match: "Hostname" is not "Host".
        if (equal_ignoring_case(entry_name, name)) {
            return i;
        }
    }
    return -1;
}

}  // namespace bw
