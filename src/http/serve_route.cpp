/*
 * Answers a GET in three steps: the cookie sets the theme, the row is resolved to a file, and the
 * file is sent. Both entry points end in send_resolved, which turns the sender's result into the
 * status answered or -1.
 */
#include "http/serve_route.h"

#include "console/activity_board.h"
#include "http/response.h"
#include "platform/errors.h"

namespace bw {

namespace {

// A resolution failure or an unreadable file is shown in the activity area
// and answered with 500; the service goes on with the next request.
int send_resolved(ClientChannel& channel, int row, Theme theme, std::int64_t& bytes_sent, int status,
                  bool announce_pages, std::string_view block = {}) {
    ResolvedResource resource{};
    if (resolve_resource(resource, row, theme) != 0) {
        show_activity_message(kMsgNoCurrentDirectory);
        return send_server_error(channel, bytes_sent, kErrorPathNotFound) == 0 ? 500 : -1;
    }
    const int result = send_resource(channel, resource, nullptr, bytes_sent, status, nullptr, block);
    if (result == 0) {
        if (announce_pages) show_activity_message(kMsgIncomingConnection);
        return status;
    }
    // Images are not announced, so a page that loads ten of them shows one message.
    if (result == 1) return status;
    if (result == -1) return -1;
    // When the file could not be opened or read, send_resource has already sent the 500, and
    // another one here would be a second response to the same request.
    show_activity_message(kMsgCannotServe, static_cast<long long>(result));
    return 500;
}

}  // namespace

int serve_route(ClientChannel& channel, const HeaderTable& headers, std::int64_t& bytes_sent,
                Theme& theme, int row, bool announce_pages, std::string_view block) {
    theme_from_cookie(headers, theme);
    return send_resolved(channel, row, theme, bytes_sent, 200, announce_pages, block);
}

int send_error_page(ClientChannel& channel, const HeaderTable& headers, Theme& theme,
                    std::int64_t& bytes_sent, int status) {
    theme_from_cookie(headers, theme);
    return send_resolved(channel, find_route_by_name("erreur_404"), theme, bytes_sent, status, false);
}

}  // namespace bw
