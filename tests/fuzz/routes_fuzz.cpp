// The route lookup over any request target: a row only for "/" or a name of
// the table behind any first character, and a resolved path that fits.

#include <cstring>
#include <string_view>

#include "fuzz_input.h"
#include "http/routes.h"

using bw::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view target = bw::fuzz::as_text(data, size);
    const int row = bw::find_route(target);
    check(row >= -1 && row < bw::kRouteTableRows, "row within the table");
    const int by_name = target.empty() ? -1 : bw::find_route_by_name(target.substr(1));
    if (target == "/") {
        check(row == bw::kRouteIndex, "the root is the index");
        return 0;
    }
    // Rows 0 and 1 are never reached by name through the target ("/index" is
    // not the index page; the icon has its own rule, which agrees).
    check(row == (by_name == bw::kRouteIndex ? -1 : by_name), "a row only for a name of the table");
    if (row < 0) return 0;

    for (const bw::Theme theme : {bw::kThemeLight, bw::kThemeDark}) {
        bw::ResolvedResource resource;
        if (bw::resolve_resource(resource, row, theme) == 0) {
            check(std::memchr(resource.path.data(), '\0', resource.path.size()) != nullptr, "path ends in zero");
            check(std::memchr(resource.mime_type.data(), '\0', resource.mime_type.size()) != nullptr,
                  "type ends in zero");
        }
    }
    return 0;
}
