#include "app/secure_connection.h"

#include <string_view>

#include "app/access_gate.h"
#include "app/other_site_refusal.h"
#include "app/request_dispatch.h"
#include "app/stop_line.h"
#include "app/theme_memory.h"
#include "console/activity_board.h"
#include "console/messages.h"
#include "http/content_length.h"
#include "http/request_head_reader.h"
#include "log/access_log.h"
#include "platform/clock.h"
#include "app/stop_paths.h"

namespace bw {
namespace {

// The longest body of an unhandled request that is read past rather than
// ending the session.
constexpr std::int64_t kIgnoredBodyMax = 1024 * 1024;

// Content-Length as a count of bytes: -1 when absent or not plain digits. A
// value whose digits pass the limit before its last one counts as no number:
// its body is not waited for, and its bytes are read as the next request.
std::int64_t content_length(const HeaderTable& headers) {
    const ContentLength framing = read_content_length(headers);
    if (framing.fields == 0 || !framing.digits_only || framing.number / 10 > kIgnoredBodyMax) {
        return -1;
    }
    return framing.number;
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
    return read_past_body(service.channel, length);
}

// Serves the requests of one connection until one of them ends it, or until
// the session has had its share of the service: browsers open another.
void serve_requests(SecureConnection& service) {
    const std::uint64_t session_end = monotonic_ms() + kClientLimits.session_ms;
    for (std::uint32_t served = 0; served < kClientLimits.session_requests && monotonic_ms() < session_end;
         ++served) {
        service.channel.limit = head_limit(kSecureReceiveTimeoutMs, kClientLimits.head_ms);
        // The first wait began at the accept, and the handshake was part of it.
        begin_head_wait(service.running);
        const HeadReading head = read_request_head(service.channel, kSecureHeadRules, service.request, service.headers);
        end_head_wait(service.running);
        if (!head_was_read(head) || !host_matches(service.headers, service.address_text.data())) {
            return;
        }
        service.channel.limit = body_limit(kClientLimits.body_window_ms, kClientLimits.body_window_bytes);
        AccessExchange access{service.channel, service.request, service.headers, service.running.peer, service.theme};
        if (answered_by_access_gate(access)) {
            if (access.status < 0) return;
            LogLine line{};
            format_log_line(line, service.channel.client_address.data(), service.request, access.status,
                            access.bytes_sent);
            append_log_line(kServiceSecure, line.data());
            if (access.ends_connection) return;
            continue;
        }
        const int refused = refuse_other_site(service.channel, service.request, service.headers,
                                              std::string_view(service.address_text.data()));
        if (refused < 0) return;
        if (refused > 0) continue;
        const RequestExchange exchange{service.channel, service.request, service.headers, service.running.peer,
                                       service.theme};
        const DispatchOutcome outcome = dispatch_request(exchange, kSecureDispatch);
        if (outcome.quit) {
            // The stop shared with the control events, which also shuts this session down.
            StopLine line{};
            make_stop_line(StopCause::kDevice, service.channel.client_address.data(), line);
            stop_everything(1, line.data());
        }
        remember_theme(service.running.peer, service.theme);
        int status = outcome.status;
        if (status >= 0 && !outcome.body_read && skip_ignored_body(service) != 0) {
            status = -1;
        }
        // An append the client broke off still has its line: what it sent is stored.
        if (status < 0 || (service.session.ended && !outcome.ends_connection)) {
            return;
        }
        LogLine line{};
        format_log_line(line, service.channel.client_address.data(), service.request, status, outcome.bytes_sent);
        append_log_line(kServiceSecure, line.data());
        if (outcome.ends_connection) return;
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
