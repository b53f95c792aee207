#include "app/other_site_refusal.h"

#include "console/activity_board.h"
#include "console/messages.h"
#include "http/content_length.h"
#include "http/protocol_answer.h"
#include "http/request_origin.h"
#include "log/access_log.h"
#include "platform/net.h"
#include "log/access_log_sink.h"

namespace bw {
namespace {

// The longest body of a refused request that the secure service reads past
// to keep the session; a longer one ends it.
constexpr std::int64_t kPassedBodyMax = 1024 * 1024;

// The length of a body that can be read past: Content-Length given once, in
// digits, at most kPassedBodyMax; 0 without one. -1 when the body's end
// cannot be told (another framing) or the client waits for a go-ahead that a
// refusal does not give.
std::int64_t passable_body_length(const HeaderTable& headers) {
    const ContentLength framing = read_content_length(headers);
    if (framing.transfer_encoding || find_header(headers, "Expect") >= 0) return -1;
    if (framing.fields == 0) return 0;
    if (framing.fields > 1 || !framing.digits_within_blanks || framing.number > kPassedBodyMax) return -1;
    return framing.number;
}

int pass_over_body(ClientChannel& channel, std::int64_t length) {
    channel.limit = body_limit(kClientLimits.body_window_ms, kClientLimits.body_window_bytes);
    return read_past_body(channel, length);
}

}  // namespace

int refuse_other_site(ClientChannel& channel, const HttpRequest& request, const HeaderTable& headers,
                      std::string_view address) {
    const bool secure = channel.transport.encrypted;
    OriginText own_origin{};
    format_service_origin(secure, address, own_origin);
    if (!sent_by_another_site(request, headers, own_origin.data())) return 0;

    show_activity_message(kMsgRefusedOtherSite, channel.client_address.data());
    // The plain service closes every connection after its answer.
    const std::int64_t body = secure ? passable_body_length(headers) : -1;
    std::int64_t bytes_sent = 0;
    const int sent = send_bare_answer(channel, 403, nullptr, body >= 0, bytes_sent);
    LogLine line{};
    format_log_line(line, channel.client_address.data(), request, 403, bytes_sent);
    append_log_line(secure ? kServiceSecure : kServicePlain, line.data());
    if (sent != 0 || body < 0) return -1;
    return pass_over_body(channel, body) == 0 ? 1 : -1;
}

int refuse_other_site(ClientChannel& channel, const HttpRequest& request, const HeaderTable& headers,
                      std::uint32_t address) {
    char dotted[16] = {};
    net_address_text(address, dotted);
    return refuse_other_site(channel, request, headers, std::string_view(dotted));
}

}  // namespace bw
