#include "http/request_origin.h"

#include "http/field_syntax.h"
#include "http/routes.h"

namespace bw {
namespace {

// An origin names this service when it is own_origin itself, or own_origin
// with the default port of its scheme written out.
bool is_own_origin(std::string_view origin, std::string_view own_origin) {
    if (origin == own_origin) return true;
    const std::string_view port = own_origin.starts_with("https://") ? ":443" : ":80";
    return origin.size() == own_origin.size() + port.size() && origin.starts_with(own_origin) &&
           origin.ends_with(port);
}

// Calls check for the value of every entry named name; true when one fails.
template <typename Check>
bool any_value_fails(const HeaderTable& headers, std::string_view name, Check check) {
    for (const HeaderField& field : headers) {
        const std::string_view entry_name(field.name.data());
        if (entry_name.empty()) break;
        if (equal_ignoring_case(entry_name, name) && !check(trim_whitespace(field.value.data()))) return true;
    }
    return false;
}

}  // namespace

void format_service_origin(bool secure, std::string_view address, OriginText& origin) {
    origin.fill('\0');
    const std::string_view scheme = secure ? "https://" : "http://";
    const std::size_t room = origin.size() - 1 - scheme.size();
    scheme.copy(origin.data(), scheme.size());
    address.substr(0, room).copy(origin.data() + scheme.size(), room);
}

bool request_changes_something(const HttpRequest& request) {
    const std::string_view method(request.method.data());
    const std::string_view target(request.target.data());
    if (method == "GET") {
        const int row = find_route(target);
        return row == kRouteQuit || row == kRouteOpenFolder;
    }
    // The plain service reads a POST's target from its second character on.
    const std::string_view rest = target.empty() ? target : target.substr(1);
    if (method == "POST" && (rest == "theme" || rest == "upload" || rest == "text")) return true;
    return target == "/upload" || target.starts_with("/upload/");
}

std::string_view url_origin(std::string_view url) {
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos || separator == 0) return {};
    const std::size_t authority = separator + 3;
    const std::size_t end = url.find_first_of("/?#", authority);
    if (end == authority || authority == url.size()) return {};
    return url.substr(0, end);
}

bool sent_by_another_site(const HttpRequest& request, const HeaderTable& headers, std::string_view own_origin) {
    if (!request_changes_something(request)) return false;
    // Sent by browsers to secure origins only; when present it alone decides.
    if (find_header(headers, "Sec-Fetch-Site") >= 0) {
        return any_value_fails(headers, "Sec-Fetch-Site",
                               [](std::string_view site) { return site == "same-origin" || site == "none"; });
    }
    const auto own = [own_origin](std::string_view origin) { return is_own_origin(origin, own_origin); };
    if (find_header(headers, "Origin") >= 0) return any_value_fails(headers, "Origin", own);
    // An image or a frame of another site sends neither field, only where the
    // page that asked lives.
    if (find_header(headers, "Referer") >= 0) {
        return any_value_fails(headers, "Referer",
                               [&own](std::string_view referer) { return own(url_origin(referer)); });
    }
    // A full table may have left out the very fields that would tell.
    return headers.back().name[0] != '\0';
}

}  // namespace bw
