/*
 * Searches the header table linearly by name, ignoring letter case. Both functions stop at the
 * first empty name, so entries behind a gap are not seen.
 */
#include <cstddef>

#include "http/field_syntax.h"
#include "http/http_request.h"

namespace bw {

int find_header(const HeaderTable& headers, std::string_view name) {
    for (int i = 0; i < kHeaderTableSize; ++i) {
        // The view ends at the first zero byte, so the unused rest of the array takes no part in
        // the comparison.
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

int count_headers(const HeaderTable& headers, std::string_view name) {
    int count = 0;
    for (const HeaderField& field : headers) {
        const std::string_view entry_name(field.name.data());
        if (entry_name.empty()) break;
        if (equal_ignoring_case(entry_name, name)) ++count;
    }
    return count;
}

}  // namespace bw
