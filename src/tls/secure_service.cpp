// The secure service's thread: the certificate and credentials once, then one
// TLS client at a time on port 443, serving its requests one after the other
// for as long as each follows the last within the receive timeout.

#include "tls/secure_service.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "service/listener.h"
#include "service/stop_paths.h"
#include "service/shutdown_state.h"
#include "console/activity.h"
#include "console/messages.h"
#include "service/client_channel.h"
#include "http/request_parser.h"
#include "http/routes.h"
#include "http/serve_route.h"
#include "http/theme_change.h"
#include "log/access_log.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "tls/certificate_fingerprint.h"
#include "tls/server_certificate.h"
#include "tls/tls_session.h"
#include "upload/download_directory.h"
#include "upload/receive_upload.h"

namespace bw {
namespace {

// Limits the service to about three new connections a second.
constexpr unsigned kAcceptPauseMs = 333;
// A request head (at most 1998 bytes) spread over more records than this is refused.
constexpr int kHeadRecordsMax = 8;
// The longest body of an unhandled request that is read past rather than
// ending the session.
constexpr std::int64_t kIgnoredBodyMax = 1024 * 1024;

// The thread's own state; one secure thread, one client at a time.
struct SecureService {
    SecureServiceParams* params = nullptr;
    TlsCredentials* credentials = nullptr;
    std::array<char, 16> address_text{};
    Theme theme = kThemeLight;  // kept from request to request, and across connections
    TlsSession session;
    ClientChannel channel;
    HttpRequest request;
    HeaderTable headers;
};

SecureService& secure_service() {
    static SecureService service;
    return service;
}

// The request line and header lines, taken from the record that carries them
// (and the next ones, when a client spreads the head over several). What
// follows the head stays in the channel for the body readers. 0, or -1 to end
// the session.
int read_request_head(SecureService& service) {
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

bool host_matches(const SecureService& service) {
    const int host = find_header(service.headers, "Host");
    return host >= 0 && std::string_view(service.headers[host].value.data()) == service.address_text.data();
}

// The stop command over TLS: the error page, then the process ends with 1
// through the stop path shared with the control events, which also shuts
// this session down.
[[noreturn]] void secure_quit(SecureService& service, std::int64_t& bytes_sent) {
    send_error_page(service.channel, service.headers, service.theme, bytes_sent, service.params->cursor, 200);
    stop_everything(1);
}

// Answers a GET. Returns the status to log, or -1 to end the session.
int dispatch_get(SecureService& service, std::int64_t& bytes_sent) {
    ScreenCursor& cursor = service.params->cursor;
    int row = find_route(service.request.target.data());
    if (row < 0 || row == kRouteTheme || row == kRouteUpload) {
        // Theme and upload have no page of their own: they answer like an unknown target.
        return send_error_page(service.channel, service.headers, service.theme, bytes_sent, cursor, 404);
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
    return serve_route(service.channel, service.headers, bytes_sent, service.theme, row, cursor, false);
}

// Answers a POST; body_read tells whether its handler took the body. Returns
// the status to log, or -1 to end the session.
int dispatch_post(SecureService& service, std::int64_t& bytes_sent, bool& body_read) {
    ScreenCursor& cursor = service.params->cursor;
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
        clear_activity_area(cursor);
        theme_from_cookie(service.headers, service.theme);
        UploadResult result{};
        const int outcome = receive_upload(cursor, service.headers, service.channel, result, service.theme,
                                           bytes_sent);
        cursor.current.column = cursor.home.column;
        if (outcome != 0) {
            return -1;
        }
        cursor.current.row = static_cast<std::int16_t>(cursor.current.row + 1);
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
int skip_ignored_body(SecureService& service) {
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
void serve_requests(SecureService& service) {
    const std::uint64_t session_end = monotonic_ms() + kClientLimits.session_ms;
    for (std::uint32_t served = 0; served < kClientLimits.session_requests && monotonic_ms() < session_end;
         ++served) {
        std::int64_t bytes_sent = 0;
        service.channel.limit = head_limit(kSecureReceiveTimeoutMs, kClientLimits.head_ms);
        if (read_request_head(service) != 0 || !host_matches(service)) {
            return;
        }
        service.channel.limit = body_limit(kClientLimits.body_window_ms, kClientLimits.body_window_bytes);
        const std::string_view method(service.request.method.data());
        int status = 200;
        bool body_read = false;
        if (method == "GET") {
            status = dispatch_get(service, bytes_sent);
        } else if (method == "POST") {
            status = dispatch_post(service, bytes_sent, body_read);
        }
        if (status >= 0 && !body_read && skip_ignored_body(service) != 0) {
            status = -1;
        }
        if (status < 0 || service.session.ended) {
            return;
        }
        LogLine line{};
        format_secure_log_line(line, service.channel.client_address.data(), service.request, status, bytes_sent);
        if (std::FILE* log = shutdown_state().secure_log.load()) {
            write_log_line(log, line.data());
        }
    }
}

void open_channel(SecureService& service) {
    ClientChannel& channel = service.channel;
    channel.socket = service.session.socket;
    channel.tls = &service.session;
    service.session.limit = &channel.limit;
    channel.client_address = service.session.client_address;
    channel.begin = 0;
    channel.end = 0;
}

// The session ends with a close-notify, unless a stop path took it first.
void end_session(SecureService& service) {
    if (shutdown_state().tls_session.exchange(nullptr) == &service.session) {
        tls_shutdown(service.session);
    }
    service.channel.socket = kInvalidSocket;
    service.channel.begin = 0;
    service.channel.end = 0;
}

}  // namespace

void secure_service_thread(SecureServiceParams* params) {
    SecureService& service = secure_service();
    service.params = params;
    ScreenCursor& cursor = params->cursor;
    char address_text[16] = {};
    net_address_text(params->address, address_text);
    std::memcpy(service.address_text.data(), address_text, sizeof address_text);

    ServerCertificate certificate;
    if (provision_certificate(params->address, certificate) != 0) {
        return;
    }
    show_certificate_fingerprint(params->address, certificate.certificate);
    if (acquire_server_credentials(certificate, &service.credentials) != 0) {
        return;
    }
    const Socket listener = params->listener;

    for (;;) {
        shutdown_state().tls_session = nullptr;
        sleep_ms(kAcceptPauseMs);
        tls_accept(listener, service.credentials, service.session);
        if (cursor.current.row > cursor.home.row + 5) {
            clear_activity_area(cursor);
        }
        print_message_at(cursor.current, kMsgIncomingConnection);
        cursor.current.row = static_cast<std::int16_t>(cursor.current.row + 1);
        service.session.cursor = &cursor;
        shutdown_state().tls_session = &service.session;
        open_channel(service);
        serve_requests(service);
        end_session(service);
    }
}

}  // namespace bw
