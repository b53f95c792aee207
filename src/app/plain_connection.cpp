/*
 * Carries one plain-service connection through its whole life on the calling thread. The entry
 * routine fills the channel from the running record, has the single request read and answered,
 * appends the log line if one was made, then leaves the service and closes the socket. A request
 * passes the Host check, the access gate and the other-site check, in that order, before it is
 * dispatched, and each of them can end it early.
 */
#include "app/plain_connection.h"

#include <cstring>

#include "app/access_gate.h"
#include "app/other_site_refusal.h"
#include "app/request_dispatch.h"
#include "app/stop_line.h"
#include "app/stop_paths.h"
#include "http/request_head_reader.h"

namespace bw {

namespace {

// Reads and answers the one request of the connection; the log line stays
// empty when it was not handled.
void answer_request(PlainConnection& connection) {
    ClientChannel& channel = connection.channel;
    Theme theme = kThemeLight;
    // Neither a silent, a slow nor a deaf client may hold its thread for long.
    net_set_send_timeout(channel.socket, kClientLimits.send_ms);
    channel.limit = head_limit(kClientLimits.first_byte_ms, kClientLimits.head_ms);
    const bool head_read =
        head_was_read(read_request_head(channel, kPlainHeadRules, connection.request, connection.headers));
    end_head_wait(connection.running);
    channel.limit = body_limit(kClientLimits.body_window_ms, kClientLimits.body_window_bytes);
    char served_address[16] = {};
    net_address_text(connection.address, served_address);
    // Without a readable head, or with another Host, nothing is answered here and log_line stays
    // empty, so the caller goes straight to the close.
    if (!head_read || !host_matches(connection.headers, served_address)) return;
    AccessExchange access{channel, connection.request, connection.headers, connection.running.peer, theme};
    if (answered_by_access_gate(access)) {
        if (access.status > 0) {
            // Formatted only after the gate has run, because the gate masks the code in
            // request.target.
            format_log_line(connection.log_line, channel.client_address.data(), connection.request, access.status,
                            access.bytes_sent);
        }
        return;
    }
    // Non-zero means the refusal was answered and logged there; filling log_line as well would log
    // the request twice.
    if (refuse_other_site(channel, connection.request, connection.headers, connection.address) != 0) return;

    const RequestExchange exchange{channel, connection.request, connection.headers, connection.running.peer, theme};
    const DispatchOutcome outcome = dispatch_request(exchange, kPlainDispatch);
    if (outcome.quit) {
        StopLine line{};
        make_stop_line(StopCause::kDevice, channel.client_address.data(), line);
        plain_quit_cleanup(channel.socket, line.data());
    }
    if (outcome.status > 0) {
        format_log_line(connection.log_line, channel.client_address.data(), connection.request, outcome.status,
                        outcome.bytes_sent);
    }
}

}  // namespace

void serve_plain_connection(PlainConnection& connection) {
    ClientChannel& channel = connection.channel;
    channel.socket = connection.running.socket;
    char client_address[16] = {};
    net_address_text(connection.running.peer, client_address);
    // Must be filled before answer_request, whose console messages and log lines read it.
    std::memcpy(channel.client_address.data(), client_address, sizeof client_address);

    answer_request(connection);
    if (connection.log_line[0] != '\0') append_log_line(kServicePlain, connection.log_line.data());

    leave_service(connection.running);
    net_close_after_response(channel.socket);
}

}  // namespace bw
