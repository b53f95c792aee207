#include "app/access_gate.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "console/activity_board.h"
#include "console/address_panel.h"
#include "console/messages.h"
#include "http/access_code.h"
#include "http/content_length.h"
#include "http/protocol_answer.h"
#include "http/response.h"
#include "http/response_headers.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/random.h"

namespace bw {
namespace {

// Wrong codes from all addresses together after which the code changes.
constexpr int kWrongCodesBeforeChange = 20;
// The code page's form sends "code=" and six digits; anything much longer is not a code.
constexpr std::int64_t kLongestCodeForm = 64;
// Draws the random source may refuse in a row before the program gives up on a code.
constexpr int kRandomDraws = 8;
// More characters than a code has, so an overlong value still compares unequal.
constexpr std::size_t kGivenCodeRoom = 16;

// The code, the tokens and the counts of one run. `on` is written once by
// start_access_code before any service thread exists and only read after;
// everything else is read and written under `mutex` by the connection threads
// of both services.
struct AccessState {
    std::mutex mutex;
    bool on = false;
    std::uint32_t address = 0;
    int code_row = 0;  // where the panel shows the code
    AccessCode code{};
    TokenTable tokens;
    WrongCodeLimiter limiter;
    int wrong_total = 0;
};

AccessState& access_state() {
    static AccessState state;
    return state;
}

bool draw_code(AccessCode& code) {
    for (int draw = 0; draw < kRandomDraws; ++draw) {
        std::uint32_t random = 0;
        if (secure_random(&random, sizeof random) != 0) continue;
        if (code_from_random(random, code)) return true;
    }
    return false;
}

bool draw_token(AccessToken& token) {
    std::array<unsigned char, kAccessTokenBytes> bytes{};
    if (secure_random(bytes.data(), bytes.size()) != 0) return false;
    token_from_random(bytes, token);
    return true;
}

bool holds_valid_token(AccessState& state, const HeaderTable& headers) {
    const int cookie = find_header(headers, "Cookie");
    if (cookie < 0) return false;
    const std::string_view header(headers[cookie].value.data());
    const std::lock_guard<std::mutex> lock(state.mutex);
    std::string_view value;
    for (int nth = 0; cookie_value(header, kAccessCookieName, nth, value); ++nth) {
        if (token_table_holds(state.tokens, value)) return true;
    }
    return false;
}

bool may_carry_body(const HeaderTable& headers) {
    const ContentLength framing = read_content_length(headers);
    return framing.fields > 0 || framing.transfer_encoding;
}

// The code page's form body, when it is short enough to be one. 0, or -1.
int read_code_form(ClientChannel& channel, const HeaderTable& headers, std::array<char, kLongestCodeForm + 1>& body) {
    const ContentLength framing = read_content_length(headers);
    if (framing.fields == 0 || framing.transfer_encoding || !framing.digits_only ||
        framing.number > kLongestCodeForm) {
        return -1;
    }
    const std::int64_t length = framing.number;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(length)) {
        const long got = channel_receive(channel, body.data() + done, static_cast<std::size_t>(length) - done);
        if (got <= 0) return -1;
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

// Sends one of the code page's three forms. Returns the status answered, or -1.
int send_code_page(AccessExchange& exchange, const char* page, int status, const ResponseHeader* extra = nullptr) {
    theme_from_cookie(exchange.headers, exchange.theme);
    ResolvedResource resource{};
    if (resolve_page(resource, page, exchange.theme) != 0) {
        show_activity_message(kMsgNoCurrentDirectory);
        return send_server_error(exchange.channel, exchange.bytes_sent, kErrorPathNotFound) == 0 ? 500 : -1;
    }
    const int result = send_resource(exchange.channel, resource, nullptr, exchange.bytes_sent, status, extra);
    if (result == 0) return status;
    if (result == -1) return -1;
    show_activity_message(kMsgCannotServe, static_cast<long long>(result));
    return 500;
}

int send_bare(AccessExchange& exchange, int status, const ResponseHeader* fields = nullptr) {
    const bool keep_alive = exchange.channel.transport.encrypted && !exchange.ends_connection;
    return send_bare_answer(exchange.channel, status, fields, keep_alive, exchange.bytes_sent) == 0 ? status : -1;
}

enum CodeOutcome { kCodeRight, kCodeWrong, kCodeResting, kCodeNoToken };

struct CodeJudgement {
    CodeOutcome outcome = kCodeWrong;
    bool changed = false;  // the code changed after this wrong one
    AccessToken token{};
};

CodeJudgement judge_code(AccessState& state, std::string_view given, std::uint32_t peer) {
    CodeJudgement judgement;
    const std::uint64_t now = monotonic_ms();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (limiter_locked(state.limiter, peer, now)) {
        judgement.outcome = kCodeResting;
        return judgement;
    }
    if (codes_equal(given, state.code)) {
        if (!draw_token(judgement.token)) {
            judgement.outcome = kCodeNoToken;
            return judgement;
        }
        token_table_add(state.tokens, judgement.token);
        judgement.outcome = kCodeRight;
        return judgement;
    }
    limiter_note_wrong(state.limiter, peer, now);
    if (++state.wrong_total >= kWrongCodesBeforeChange) {
        AccessCode fresh{};
        // Should the random source fail, the old code stays and the count goes on.
        if (draw_code(fresh)) {
            state.code = fresh;
            state.wrong_total = 0;
            judgement.changed = true;
            // Under the lock, so the screen always shows the code in force.
            show_access_code(state.address, state.code.data(), state.code_row);
        }
    }
    return judgement;
}

int answer_code(AccessExchange& exchange, std::string_view given) {
    const CodeJudgement judgement = judge_code(access_state(), given, exchange.peer);
    switch (judgement.outcome) {
        case kCodeRight: {
            ResponseHeader fields[3] = {};
            fields[0].name = "Location";
            fields[0].fixed_value = "/";
            fields[1].name = "Set-Cookie";
            char cookie[128] = {};
            std::snprintf(cookie, sizeof cookie, "%.*s=%s; Path=/; HttpOnly; SameSite=Strict%s",
                          static_cast<int>(kAccessCookieName.size()), kAccessCookieName.data(),
                          judgement.token.data(), exchange.channel.transport.encrypted ? "; Secure" : "");
            set_formatted_value(fields[1], cookie);
            return send_bare(exchange, 303, fields);
        }
        case kCodeResting: {
            ResponseHeader fields[2] = {};
            fields[0].name = "Retry-After";
            fields[0].fixed_value = "60";
            return send_code_page(exchange, "code_wait", 429, fields);
        }
        case kCodeNoToken: return send_bare(exchange, 500);
        case kCodeWrong: break;
    }
    show_activity_message(kMsgWrongCode, exchange.channel.client_address.data());
    if (judgement.changed) show_activity_message(kMsgCodeChanged);
    return send_code_page(exchange, "code_wrong", 401);
}

}  // namespace

int start_access_code(std::uint32_t address, int code_row, QrPlacement& qr) {
    AccessState& state = access_state();
    if (!draw_code(state.code)) return -1;
    state.address = address;
    state.code_row = code_row;
    state.on = true;
    qr = show_access_code(address, state.code.data(), code_row);
    return 0;
}

bool answered_by_access_gate(AccessExchange& exchange) {
    AccessState& state = access_state();
    if (!state.on) return false;
    HttpRequest& request = exchange.request;
    const std::string_view method(request.method.data());
    const std::string_view target(request.target.data());
    const AccessRequestKind kind = classify_without_token(method, target);

    // The code leaves the target before anything can log it.
    std::array<char, kGivenCodeRoom + 1> given{};
    std::size_t given_length = 0;
    std::string_view in_target;
    if (code_in_target(target, in_target)) {
        given_length = in_target.copy(given.data(), kGivenCodeRoom);
        mask_code_in_target(request.target);
    }
    if (kind != kAccessCodeAttempt && holds_valid_token(state, exchange.headers)) return false;

    switch (kind) {
        case kAccessOwnImage: return false;
        case kAccessPage:
            exchange.ends_connection = may_carry_body(exchange.headers);
            exchange.status = send_code_page(exchange, "code", 401);
            return true;
        case kAccessRefused:
            exchange.ends_connection = !exchange.channel.transport.encrypted || method != "GET" ||
                                       may_carry_body(exchange.headers);
            exchange.status = send_bare(exchange, 403);
            return true;
        case kAccessCodeAttempt: break;
    }
    if (method == "POST") {
        std::array<char, kLongestCodeForm + 1> body{};
        std::string_view in_form;
        if (read_code_form(exchange.channel, exchange.headers, body) != 0) {
            // Not the code page's form: whatever it sent may still be arriving.
            exchange.ends_connection = true;
            exchange.status = send_bare(exchange, 403);
            return true;
        }
        given.fill('\0');
        given_length = code_in_form(body.data(), in_form) ? in_form.copy(given.data(), kGivenCodeRoom) : 0;
    } else {
        exchange.ends_connection = may_carry_body(exchange.headers);
    }
    exchange.status = answer_code(exchange, std::string_view(given.data(), given_length));
    return true;
}

}  // namespace bw
