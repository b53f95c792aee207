#include "app/plain_connection.h"

#include <cstring>
#include <string_view>

#include "app/other_site_refusal.h"
#include "app/access_gate.h"
#include "app/resumable_requests.h"
#include "app/stop_line.h"
#include "console/activity.h"
#include "http/request_reader.h"
#include "http/routes.h"
#include "http/serve_route.h"
#include "http/theme_change.h"
#include "app/stop_paths.h"
#include "upload/download_directory.h"
#include "upload/receive_upload.h"

namespace bw {

namespace {

bool host_matches(const HeaderTable& headers, std::uint32_t address) {
    const int host = find_header(headers, "Host");
    if (host < 0) return false;
    char dotted[16] = {};
    net_address_text(address, dotted);
    return std::string_view(headers[host].value.data()) == dotted;
}

// POST: the theme change or an upload, by the target after its first
// character. Returns 0, or -1 when the request failed (no log line).
int dispatch_post(PlainConnection& connection, std::int64_t& bytes_sent, Theme& theme) {
    const HttpRequest& request = connection.request;
    const std::string_view rest = std::string_view(request.target.data()).substr(request.target[0] ? 1 : 0);
    if (rest == "theme") {
        return change_theme(connection.headers, connection.channel, theme) == 0 ? 0 : -1;
    }
    if (rest == "upload") {
        theme_from_cookie(connection.headers, theme);
        UploadResult result{};
        const int outcome =
            receive_upload(connection.headers, connection.channel, result, theme, bytes_sent);
        return outcome == 0 ? 0 : -1;
    }
    return 0;
}

// Answers one GET. Returns the status to log, or -1 for no log line.
int dispatch_get(PlainConnection& connection, std::int64_t& bytes_sent, Theme& theme) {
    HttpRequest& request = connection.request;
    ClientChannel& channel = connection.channel;
    int row = find_route(request.target.data());
    if (row < 0 || row == kRouteTheme || row == kRouteUpload) {
        // Theme and upload have no page of their own: they answer like an unknown target.
        return send_error_page(channel, connection.headers, theme, bytes_sent, 404) < 0 ? -1 : 404;
    }
    if (row == kRouteQuit) {
        send_error_page(channel, connection.headers, theme, bytes_sent, 200);
        StopLine line{};
        make_stop_line(StopCause::kDevice, channel.client_address.data(), line);
        plain_quit_cleanup(channel.socket, line.data());
    }
    if (row == kRouteOpenFolder) {
        open_download_directory();
        request.target.fill('\0');
        std::memcpy(request.target.data(), "/index", 6);
        row = kRouteIndex;
    }
    return serve_route(channel, connection.headers, bytes_sent, theme, row, true);
}

// Reads and answers the one request of the connection; the log line stays
// empty when it was not handled.
void answer_request(PlainConnection& connection) {
    ClientChannel& channel = connection.channel;
    std::int64_t bytes_sent = 0;
    Theme theme = kThemeLight;
    // Neither a silent, a slow nor a deaf client may hold its thread for long.
    net_set_send_timeout(channel.socket, kClientLimits.send_ms);
    channel.limit = head_limit(kClientLimits.first_byte_ms, kClientLimits.head_ms);
    const bool head_read =
        read_request_line(channel, connection.request) == 0 && read_header_fields(channel, connection.headers) == 0;
    end_head_wait(connection.running);
    channel.limit = body_limit(kClientLimits.body_window_ms, kClientLimits.body_window_bytes);
    if (!head_read || !host_matches(connection.headers, connection.address)) return;
    AccessExchange access{channel, connection.request, connection.headers, connection.running.peer, theme};
    if (answered_by_access_gate(access)) {
        if (access.status > 0) {
            format_plain_log_line(connection.log_line, channel.client_address.data(), connection.request,
                                  access.status, access.bytes_sent);
        }
        return;
    }
    if (refuse_other_site(channel, connection.request, connection.headers, connection.address) != 0) return;

    const std::string_view method(connection.request.method.data());
    int status = -1;
    if (is_resumable_request(connection.request, connection.headers)) {
        theme_from_cookie(connection.headers, theme);
        ResumableExchange exchange{channel, connection.request, connection.headers, connection.running.peer, theme};
        status = answer_resumable_request(exchange);
        bytes_sent = exchange.bytes_sent;
    } else if (method == "GET") {
        status = dispatch_get(connection, bytes_sent, theme);
    } else if (method == "POST") {
        status = dispatch_post(connection, bytes_sent, theme) == 0 ? 200 : -1;
    }
    if (status > 0) {
        format_plain_log_line(connection.log_line, channel.client_address.data(), connection.request, status,
                              bytes_sent);
    }
}

}  // namespace

void serve_plain_connection(PlainConnection& connection) {
    ClientChannel& channel = connection.channel;
    channel.socket = connection.running.socket;
    char client_address[16] = {};
    net_address_text(connection.running.peer, client_address);
    std::memcpy(channel.client_address.data(), client_address, sizeof client_address);

    answer_request(connection);
    if (connection.log_line[0] != '\0') append_log_line(kServicePlain, connection.log_line.data());

    leave_service(connection.running);
    net_close_after_response(channel.socket);
}

}  // namespace bw
