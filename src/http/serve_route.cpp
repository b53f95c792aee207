#include "http/serve_route.h"

#include "console/messages.h"
#include "http/response.h"
#include "platform/errors.h"

namespace bw {

namespace {

// A resolution failure or an unreadable file is shown on the console one row
// down and answered with 500; the service goes on with the next request.
int send_resolved(ClientChannel& channel, int row, Theme theme, std::int64_t& bytes_sent,
                  ScreenCursor& cursor, int status, bool announce_pages) {
    ResolvedResource resource{};
    if (resolve_resource(resource, row, theme) != 0) {
        ++cursor.current.row;
        print_message_at(cursor.current, kMsgNoCurrentDirectory);
        return send_server_error(channel, bytes_sent, kErrorPathNotFound) == 0 ? 500 : -1;
    }
    const int result = send_resource(channel, resource, nullptr, bytes_sent, status);
    if (result == 0) {
        if (announce_pages) {
            print_message_at(cursor.current, kMsgIncomingConnection);
            ++cursor.current.row;
        }
        return status;
    }
    if (result == 1) return status;
    if (result == -1) return -1;
    ++cursor.current.row;
    print_message_at(cursor.current, kMsgCannotServe, static_cast<long long>(result));
    return 500;
}

}  // namespace

int serve_route(ClientChannel& channel, const HeaderTable& headers, std::int64_t& bytes_sent,
                Theme& theme, int row, ScreenCursor& cursor, bool announce_pages) {
    theme_from_cookie(headers, theme);
    return send_resolved(channel, row, theme, bytes_sent, cursor, 200, announce_pages);
}

int send_error_page(ClientChannel& channel, const HeaderTable& headers, Theme& theme,
                    std::int64_t& bytes_sent, ScreenCursor& cursor, int status) {
    theme_from_cookie(headers, theme);
    return send_resolved(channel, find_route_by_name("erreur_404"), theme, bytes_sent, cursor, status,
                         false);
}

}  // namespace bw
