#include "http/plain_dispatch.h"

#include <cstring>
#include <string_view>

#include "service/listener.h"
#include "service/stop_paths.h"
#include "service/shutdown_state.h"
#include "http/request_reader.h"
#include "http/routes.h"
#include "http/serve_route.h"
#include "http/theme_change.h"
#include "upload/download_directory.h"
#include "upload/receive_upload.h"

namespace bw {

namespace {

// The plain service serves one connection at a time on the main thread.
ClientChannel plain_channel;

bool host_matches(const HeaderTable& headers, std::uint32_t address) {
    const int host = find_header(headers, "Host");
    if (host < 0) return false;
    char dotted[16] = {};
    net_address_text(address, dotted);
    return std::string_view(headers[host].value.data()) == dotted;
}

// POST: the theme change or an upload, by the target after its first
// character. Returns 0, or -1 when the request failed (no log line).
int dispatch_post(const HttpRequest& request, const HeaderTable& headers, ClientChannel& channel,
                  std::int64_t& bytes_sent, Theme& theme) {
    const std::string_view rest = std::string_view(request.target.data()).substr(request.target[0] ? 1 : 0);
    if (rest == "theme") {
        return change_theme(headers, channel, theme) == 0 ? 0 : -1;
    }
    if (rest == "upload") {
        theme_from_cookie(headers, theme);
        UploadResult result{};
        const int outcome = receive_upload(headers, channel, result, theme, bytes_sent);
        return outcome == 0 ? 0 : -1;
    }
    return 0;
}

// Answers one GET. Returns the status to log, or -1 for no log line.
int dispatch_get(HttpRequest& request, const HeaderTable& headers, ClientChannel& channel,
                 std::int64_t& bytes_sent, Theme& theme, LogLine& log_line) {
    int row = find_route(request.target.data());
    if (row < 0 || row == kRouteTheme || row == kRouteUpload) {
        // Theme and upload have no page of their own: they answer like an unknown target.
        return send_error_page(channel, headers, theme, bytes_sent, 404) < 0 ? -1 : 404;
    }
    if (row == kRouteQuit) {
        format_plain_log_line(log_line, channel.client_address.data(), request, 200, bytes_sent);
        send_error_page(channel, headers, theme, bytes_sent, 200);
        plain_quit_cleanup(channel.socket);
    }
    if (row == kRouteOpenFolder) {
        open_download_directory();
        std::memset(request.target.data(), 0, request.target.size());
        std::memcpy(request.target.data(), "/index", 6);
        row = kRouteIndex;
    }
    return serve_route(channel, headers, bytes_sent, theme, row, true);
}

}  // namespace

int handle_plain_connection(std::uint32_t address, Socket listener, LogLine& log_line) {
    ShutdownState& state = shutdown_state();
    std::int64_t bytes_sent = 0;
    Theme theme = kThemeLight;
    log_line.fill(0);

    ClientChannel& channel = plain_channel;
    channel.tls = nullptr;
    channel.begin = channel.end = 0;
    channel.client_address.fill(0);
    char client_address[16] = {};
    channel.socket = accept_client(listener, client_address);
    std::memcpy(channel.client_address.data(), client_address, sizeof client_address);
    state.plain_client.store(channel.socket);
    // Neither a silent, a slow nor a deaf client may hold the only service.
    net_set_send_timeout(channel.socket, kClientLimits.send_ms);
    channel.limit = head_limit(kClientLimits.first_byte_ms, kClientLimits.head_ms);

    HttpRequest request{};
    HeaderTable headers{};
    const bool head_read = read_request_line(channel, request) == 0 && read_header_fields(channel, headers) == 0;
    channel.limit = body_limit(kClientLimits.body_window_ms, kClientLimits.body_window_bytes);
    if (head_read && host_matches(headers, address)) {
        const std::string_view method(request.method.data());
        if (method == "GET") {
            const int status = dispatch_get(request, headers, channel, bytes_sent, theme, log_line);
            if (status > 0) {
                format_plain_log_line(log_line, channel.client_address.data(), request, status, bytes_sent);
            }
        } else if (method == "POST") {
            if (dispatch_post(request, headers, channel, bytes_sent, theme) == 0) {
                format_plain_log_line(log_line, channel.client_address.data(), request, 200, bytes_sent);
            }
        }
    }

    net_close_after_response(channel.socket);
    state.plain_client.store(kInvalidSocket);
    channel.socket = kInvalidSocket;
    return 0;
}

}  // namespace bw
