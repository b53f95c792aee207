#include "app/secure_connection.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "app/other_site_refusal.h"
#include "app/access_gate.h"
#include "app/resumable_requests.h"
#include "app/stop_line.h"
#include "app/theme_memory.h"
#include "console/activity.h"
#include "console/activity_board.h"
#include "console/messages.h"
#include "http/request_parser.h"
#include "http/serve_route.h"
#include "http/theme_change.h"
#include "log/access_log.h"
#include "platform/clock.h"
#include "app/stop_paths.h"
#include "upload/download_directory.h"
#include "upload/receive_upload.h"

namespace bw {
namespace {

// A request head (at most 1998 bytes) spread over more records than this is refused.
constexpr int kHeadRecordsMax = 8;
// The longest body of an unhandled request that is read past rather than
// ending the session.
constexpr std::int64_t kIgnoredBodyMax = 1024 * 1024;

// The request line and header lines, taken from the record that carries them
// (and the next ones, when a client spreads the head over several). What
// follows the head stays in the channel for the body readers. 0, or -1 to end
// the session.
int read_request_head(SecureConnection& service) {
    ClientChannel& channel = service.channel;
    bool need_bytes = channel_buffered(channel) == 0;
    for (int round = 0; round < kHeadRecordsMax; ++round) {
        if (need_bytes && channel_fill(channel) <= 0) {
            return -1;
        }
        const std::string_view text(channel.buffer.data() + channel.begin, channel_buffered(channel));
        service.request = HttpRequest{};
        service.headers = HeaderTable{};
        const int line = parse_request_line(text, service.request);
        need_bytes = line == kParseNeedMore;
        if (need_bytes) {
            continue;
        }
        if (line < 0 || std::string_view(service.request.version.data()) != "HTTP/1.1") {
            return -1;
        }
        const int head = parse_header_fields(text.substr(static_cast<std::size_t>(line)), service.headers);
        need_bytes = head == kParseNeedMore;
        if (need_bytes) {
            continue;
        }
        // A header block the parser gave up on still leaves the entries before
        // the fault; nothing behind it can be told apart from the head.
        channel_consume(channel, head >= 0 ? static_cast<std::size_t>(line + head) : text.size());
        return 0;
    }
    return -1;
}

bool host_matches(const SecureConnection& service) {
    const int host = find_header(service.headers, "Host");
    return host >= 0 && std::string_view(service.headers[host].value.data()) == service.address_text.data();
}

// The stop command over TLS: the error page, then the process ends with 1
// through the stop path shared with the control events, which also shuts
// this session down.
[[noreturn]] void secure_quit(SecureConnection& service, std::int64_t& bytes_sent) {
    send_error_page(service.channel, service.headers, service.theme, bytes_sent, 200);
    StopLine line{};
    make_stop_line(StopCause::kDevice, service.channel.client_address.data(), line);
    stop_everything(1, line.data());
}

// Answers a GET. Returns the status to log, or -1 to end the session.
int dispatch_get(SecureConnection& service, std::int64_t& bytes_sent) {
    int row = find_route(service.request.target.data());
    if (row < 0 || row == kRouteTheme || row == kRouteUpload) {
        // Theme and upload have no page of their own: they answer like an unknown target.
        return send_error_page(service.channel, service.headers, service.theme, bytes_sent, 404);
    }
    if (row == kRouteQuit) {
        secure_quit(service, bytes_sent);
    }
    if (row == kRouteOpenFolder) {
        open_download_directory();
        service.request.target.fill('\0');
        std::memcpy(service.request.target.data(), "/index", 6);
        row = kRouteIndex;
    }
    return serve_route(service.channel, service.headers, bytes_sent, service.theme, row, false);
}

// Answers a POST; body_read tells whether its handler took the body. Returns
// the status to log, or -1 to end the session.
int dispatch_post(SecureConnection& service, std::int64_t& bytes_sent, bool& body_read) {
    const std::string_view target(service.request.target.data());
    body_read = target == "/theme" || target == "/upload";
    if (target == "/theme") {
        Theme chosen = service.theme;
        if (check_theme_body(service.headers, service.channel, chosen) != 0) {
            return -1;
        }
        service.theme = chosen;
        CookieText cookie{};
        make_cookie_text(chosen, cookie);
        return send_theme_redirect(service.channel, cookie.data()) == 0 ? 200 : -1;
    }
    if (target == "/upload") {
        theme_from_cookie(service.headers, service.theme);
        UploadResult result{};
        const int outcome = receive_upload(service.headers, service.channel, result, service.theme, bytes_sent);
        if (outcome != 0) {
            return -1;
        }
        return 200;
    }
    return 200;  // nothing is sent, and the line is still logged
}

// Content-Length as a count of bytes: -1 when absent or not a plain number.
std::int64_t content_length(const HeaderTable& headers) {
    const int index = find_header(headers, "Content-Length");
    if (index < 0 || headers[index].value[0] == '\0') {
        return -1;
    }
    std::int64_t length = 0;
    for (const char* digit = headers[index].value.data(); *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || length > kIgnoredBodyMax) {
            return -1;
        }
        length = length * 10 + (*digit - '0');
    }
    return length;
}

// A body that no handler reads (a POST to another target, any other method)
// is dropped, so the bytes behind it are read as the next request. 0, or -1
// to end the session when the body is too long to wait for.
int skip_ignored_body(SecureConnection& service) {
    const std::int64_t length = content_length(service.headers);
    if (length <= 0) {
        return 0;
    }
    if (length > kIgnoredBodyMax) {
        return -1;
    }
    auto left = static_cast<std::size_t>(length);
    std::array<char, 4096> scratch{};
    while (left > 0) {
        const long got = channel_receive(service.channel, scratch.data(), std::min(left, scratch.size()));
        if (got <= 0) {
            return -1;
        }
        left -= static_cast<std::size_t>(got);
    }
    return 0;
}

// Serves the requests of one connection until one of them ends it, or until
// the session has had its share of the service: browsers open another.
void serve_requests(SecureConnection& service) {
    const std::uint64_t session_end = monotonic_ms() + kClientLimits.session_ms;
    for (std::uint32_t served = 0; served < kClientLimits.session_requests && monotonic_ms() < session_end;
         ++served) {
        std::int64_t bytes_sent = 0;
        service.channel.limit = head_limit(kSecureReceiveTimeoutMs, kClientLimits.head_ms);
        // The first wait began at the accept, and the handshake was part of it.
        begin_head_wait(service.running);
        const int head = read_request_head(service);
        end_head_wait(service.running);
        if (head != 0 || !host_matches(service)) {
            return;
        }
        service.channel.limit = body_limit(kClientLimits.body_window_ms, kClientLimits.body_window_bytes);
        AccessExchange access{service.channel, service.request, service.headers, service.running.peer, service.theme};
        if (answered_by_access_gate(access)) {
            if (access.status < 0) return;
            LogLine line{};
            format_secure_log_line(line, service.channel.client_address.data(), service.request, access.status,
                                   access.bytes_sent);
            append_log_line(kServiceSecure, line.data());
            if (access.ends_connection) return;
            continue;
        }
        const int refused = refuse_other_site(service.channel, service.request, service.headers,
                                              std::string_view(service.address_text.data()));
        if (refused < 0) return;
        if (refused > 0) continue;
        const std::string_view method(service.request.method.data());
        int status = 200;
        bool body_read = false;
        bool ends_session = false;
        if (is_resumable_request(service.request, service.headers)) {
            theme_from_cookie(service.headers, service.theme);
            ResumableExchange exchange{service.channel, service.request, service.headers, service.running.peer,
                                       service.theme, true};
            status = answer_resumable_request(exchange);
            bytes_sent = exchange.bytes_sent;
            body_read = true;
            ends_session = exchange.ends_connection;
        } else if (method == "GET") {
            status = dispatch_get(service, bytes_sent);
        } else if (method == "POST") {
            status = dispatch_post(service, bytes_sent, body_read);
        }
        remember_theme(service.running.peer, service.theme);
        if (status >= 0 && !body_read && skip_ignored_body(service) != 0) {
            status = -1;
        }
        // An append the client broke off still has its line: what it sent is stored.
        if (status < 0 || (service.session.ended && !ends_session)) {
            return;
        }
        LogLine line{};
        format_secure_log_line(line, service.channel.client_address.data(), service.request, status, bytes_sent);
        append_log_line(kServiceSecure, line.data());
        if (ends_session) return;
    }
}

void open_channel(SecureConnection& service) {
    ClientChannel& channel = service.channel;
    channel.socket = service.session.socket;
    channel.transport = tls_transport(service.session);
    channel.client_address = service.session.client_address;
    channel.begin = 0;
    channel.end = 0;
}

}  // namespace

void serve_secure_connection(SecureConnection& connection) {
    RunningConnection& running = connection.running;
    if (!tls_start_session(connection.session, running.socket, running.peer, connection.credentials)) {
        leave_service(running);
        net_close(running.socket);
        return;
    }
    attach_tls_session(running, &connection.session);
    show_activity_message(kMsgIncomingConnection);

    open_channel(connection);
    connection.theme = remembered_theme(running.peer);
    serve_requests(connection);

    leave_service(running);
    // The session ends with a close-notify, unless a stop took it first.
    tls_shutdown(connection.session);
}

}  // namespace bw
