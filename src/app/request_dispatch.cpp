/*
 * Picks the handler for a request whose head has been read and turns its result into a
 * DispatchOutcome. The resumable protocol is tried first, then the offered files, then GET routes
 * and POST names; what is left sends nothing. Handlers share the caller's channel, request and
 * theme by reference, so a theme change or a rewritten target is visible to the caller afterwards.
 * Nothing is logged or closed here: the caller does that from the outcome.
 */
#include "app/request_dispatch.h"

#include <array>
#include <cstring>
#include <string>

#include "app/resumable_requests.h"
#include "app/text_requests.h"
#include "http/serve_route.h"
#include "offer/offer_answer.h"
#include "offer/offer_list.h"
#include "offer/offer_pages.h"
#include "upload/download_directory.h"
#include "upload/receive_upload.h"

namespace bw {
namespace {

DispatchOutcome dispatch_get(const RequestExchange& exchange, const DispatchRules& rules) {
    DispatchOutcome outcome;
    HttpRequest& request = exchange.request;
    int row = find_route(request.target.data());
    if (row < 0 || row == kRouteTheme || row == kRouteUpload) {
        // Theme and upload have no page of their own: they answer like an unknown target.
        const int sent = send_error_page(exchange.channel, exchange.headers, exchange.theme, outcome.bytes_sent, 404);
        // The condition is the whole "or", so a failed send returns its negative value under both
        // rule sets. If the page went out as 500, the secure service logs 500 and the plain one
        // 404.
        outcome.status = rules.logs_error_page_status || sent < 0 ? sent : 404;
        return outcome;
    }
    if (row == kRouteQuit) {
        send_stopped_page(exchange.channel, exchange.headers, exchange.theme, outcome.bytes_sent);
        // The status stays -1, so the caller formats no log line from this outcome and acts on
        // quit alone.
        outcome.quit = true;
        return outcome;
    }
    // The page's script tells the visitor whether the PC showed the folder;
    // a structured boolean, as the upload fields are.
    std::array<ResponseHeader, 2> opened{};
    const ResponseHeader* extra = nullptr;
    if (row == kRouteOpenFolder) {
        opened[0].name = "Folder-Opened";
        opened[0].fixed_value = open_download_directory() ? "?1" : "?0";
        extra = opened.data();
        // Cleared first because the copy below brings six characters and no terminator; the tail
        // of a longer target would otherwise follow "/index" in the log.
        request.target.fill('\0');
        std::memcpy(request.target.data(), "/index", 6);
        row = kRouteIndex;
    }
    // The index lists the offered files; with none it is the page as it always was.
    std::string offers;
    // Tested after the row was rewritten, so the open-folder command's page lists the offers too.
    if (row == kRouteIndex) format_index_offers(offer_list(), offers);
    outcome.status = serve_route(exchange.channel, exchange.headers, outcome.bytes_sent, exchange.theme, row,
                                 rules.announce_pages, extra, offers);
    return outcome;
}

DispatchOutcome dispatch_offer(const RequestExchange& exchange, bool head_only) {
    DispatchOutcome outcome;
    OfferExchange offer{exchange.channel, exchange.request, exchange.headers, exchange.theme, head_only};
    outcome.status = answer_offer_request(offer);
    // Read back only after the answer, which counts its bytes in the offer exchange.
    outcome.bytes_sent = offer.bytes_sent;
    return outcome;
}

DispatchOutcome dispatch_post(const RequestExchange& exchange, const DispatchRules& rules) {
    DispatchOutcome outcome;
    const std::string_view target(exchange.request.target.data());
    // The first character is dropped, whatever it is, when no slash is demanded: "/theme" and
    // "xtheme" both name theme on the plain service, only "/theme" on the secure one. The empty
    // check must come first, as substr(1) throws on an empty target.
    const bool named = !target.empty() && (!rules.post_target_slash || target.front() == '/');
    const std::string_view name = named ? target.substr(1) : std::string_view{};
    if (name == "theme") {
        outcome.body_read = true;
        const int changed = change_theme(exchange.headers, exchange.channel, exchange.theme, rules.read_theme_body);
        outcome.status = changed == 0 ? 200 : -1;
        return outcome;
    }
    if (name == "upload") {
        outcome.body_read = true;
        theme_from_cookie(exchange.headers, exchange.theme);
        UploadResult result{};
        const int received = receive_upload(exchange.headers, exchange.peer, exchange.channel, result,
                                            exchange.theme, outcome.bytes_sent);
        // A positive result is a refusal's own status and is logged as it is; a negative one means
        // no line.
        outcome.status = received == 0 ? 200 : received;
        // A refused file of a folder leaves its body unread.
        outcome.ends_connection = received > 0;
        return outcome;
    }
    if (name == "text") {
        outcome.body_read = true;
        theme_from_cookie(exchange.headers, exchange.theme);
        TextExchange text{exchange.channel, exchange.headers, exchange.theme};
        outcome.status = answer_text_request(text);
        outcome.bytes_sent = text.bytes_sent;
        outcome.ends_connection = text.ends_connection;
        return outcome;
    }
    outcome.status = 200;  // nothing is sent, and the line is still logged
    return outcome;
}

DispatchOutcome dispatch_resumable(const RequestExchange& exchange, const DispatchRules& rules) {
    DispatchOutcome outcome;
    theme_from_cookie(exchange.headers, exchange.theme);
    ResumableExchange resumable{exchange.channel, exchange.request, exchange.headers, exchange.peer,
                                exchange.theme,   rules.keep_alive};
    outcome.status = answer_resumable_request(resumable);
    outcome.bytes_sent = resumable.bytes_sent;
    // Set even when a refusal left the body unread; in that case ends_connection is what keeps
    // leftover bytes from being taken for the next request.
    outcome.body_read = true;
    outcome.ends_connection = resumable.ends_connection;
    return outcome;
}

}  // namespace

bool host_matches(const HeaderTable& headers, std::string_view address_text) {
    const int host = find_header(headers, "Host");
    return host >= 0 && std::string_view(headers[static_cast<std::size_t>(host)].value.data()) == address_text;
}

DispatchOutcome dispatch_request(const RequestExchange& exchange, const DispatchRules& rules) {
    // Must come before the method tests: a resumable POST to /upload would otherwise reach the
    // form upload, and PATCH or DELETE would fall through unanswered.
    if (is_resumable_request(exchange.request, exchange.headers)) {
        return dispatch_resumable(exchange, rules);
    }
    const std::string_view method(exchange.request.method.data());
    const std::string_view target(exchange.request.target.data());
    // HEAD: a download manager asks a file's size and validators first (the
    // page "files" is for GET alone).
    const bool head = method == "HEAD" && target.substr(0, target.find('?')) != "/files";
    if ((method == "GET" || head) && is_offer_target(target)) return dispatch_offer(exchange, head);
    if (method == "GET") {
        return dispatch_get(exchange, rules);
    }
    if (method == "POST") {
        return dispatch_post(exchange, rules);
    }
    DispatchOutcome outcome;
    // HEAD for a target that is no offer, or for "/files", ends here as well.
    outcome.status = rules.logs_other_methods ? 200 : -1;
    return outcome;
}

}  // namespace bw
