/*
 * Turns random values into code and token texts, finds a visitor's code or token in a request,
 * sorts requests that carry no token, and keeps two fixed tables: wrong codes by address and
 * tokens handed out. Views returned through a reference point into the caller's text and last no
 * longer than it does. The limiter is split in two: limiter_locked only reads, limiter_note_wrong
 * counts and starts the rest. Both tables belong to the caller and change without a lock here, so
 * threads that share one must take turns.
 */
#include "http/access_code.h"

#include <cstring>

#include "http/routes.h"

namespace bw {
namespace {

// The largest multiple of a million below 2^32: values from here up would
// make the low codes a little likelier.
constexpr std::uint32_t kEvenCodeLimit = 4'294'000'000U;

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The value of the field named name among "a=1&b=2" fields.
bool field_value(std::string_view fields, std::string_view name, std::string_view& value) {
    // The first field of that name wins, and its value is returned as it stands, without
    // percent-decoding.
    while (true) {
        const std::size_t amp = fields.find('&');
        const std::string_view field = fields.substr(0, amp);
        const std::size_t equals = field.find('=');
        // Without '=' the substr takes the whole field, so a bare "code" matches too and yields an
        // empty value.
        if (field.substr(0, equals) == name) {
            value = equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1);
            return true;
        }
        if (amp == std::string_view::npos) return false;
        fields.remove_prefix(amp + 1);
    }
}

// The query of a target: what follows its first '?', up to a '#'.
std::string_view query_of(std::string_view target) {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return {};
    const std::string_view query = target.substr(question + 1);
    // Without this cut, "/?code=123456#top" would give the value "123456#top".
    return query.substr(0, query.find('#'));
}

bool same_bytes(std::string_view given, const char* expected, std::size_t length) {
    if (given.size() != length) return false;
    unsigned difference = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // XOR leaves the bits that differ and OR keeps them, so the loop runs to the end wherever
        // the first difference lies. Only a wrong length returns early.
        difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[i]);
    }
    return difference == 0;
}

// Which record a new address takes: an empty one, else one not resting, the
// one whose counting began longest ago.
bool better_spare(const WrongCodeRecord& record, const WrongCodeRecord* spare, std::uint64_t now_ms) {
    if (spare == nullptr) return true;
    if (!spare->used) return false;
    if (!record.used) return true;
    const bool resting = now_ms < record.locked_until_ms;
    const bool spare_resting = now_ms < spare->locked_until_ms;
    if (resting != spare_resting) return !resting;
    // A record's window starts at the end of its rest once one is set, so among resting records
    // this picks the one whose rest ends first.
    return record.window_start_ms < spare->window_start_ms;
}

}  // namespace

bool code_from_random(std::uint32_t random, AccessCode& code) {
    // The limit is 4294 times a million, so each code comes from exactly 4294 random values. A
    // refused value leaves code untouched.
    if (random >= kEvenCodeLimit) return false;
    std::uint32_t value = random % 1'000'000U;
    code.fill('\0');
    // Filled from the last digit back, which keeps leading zeros: random 1000042 leaves 42 and
    // gives "000042".
    for (std::size_t i = kAccessCodeDigits; i-- > 0;) {
        code[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return true;
}

void token_from_random(const std::array<unsigned char, kAccessTokenBytes>& bytes, AccessToken& token) {
    static constexpr char kHex[] = "0123456789abcdef";
    token.fill('\0');
    for (std::size_t i = 0; i < kAccessTokenBytes; ++i) {
        token[2 * i] = kHex[bytes[i] >> 4];
        token[2 * i + 1] = kHex[bytes[i] & 0xF];
    }
}

bool code_in_target(std::string_view target, std::string_view& value) {
    if (target.find('?') == std::string_view::npos) return false;
    return field_value(query_of(target), kCodeFieldName, value);
}

bool code_in_form(std::string_view body, std::string_view& value) {
    return field_value(body, kCodeFieldName, value);
}

void mask_code_in_target(std::array<char, 254>& target) {
    // Searching one byte less than the array bounds the text at 253 characters even if no zero is
    // found.
    const std::string_view whole(target.data(), strnlen(target.data(), target.size() - 1));
    const std::size_t question = whole.find('?');
    if (question == std::string_view::npos) return;
    // Built in a second array because masking can lengthen the text: "code=1" grows to
    // "code=******". The array starts as zeros and put stops one short of its end, so an overlong
    // result is cut but still terminated.
    std::array<char, 254> masked{};
    std::size_t length = 0;
    const auto put = [&](std::string_view piece) {
        const std::size_t room = masked.size() - 1 - length;
        const std::size_t count = piece.size() < room ? piece.size() : room;
        if (count == 0) return;  // an empty piece may have no bytes to copy from
        std::memcpy(masked.data() + length, piece.data(), count);
        length += count;
    };
    put(whole.substr(0, question + 1));
    std::string_view rest = whole.substr(question + 1);
    // The fragment is set aside first, or masking the last field would swallow it: "/?code=1#top"
    // becomes "/?code=******#top".
    const std::size_t hash = rest.find('#');
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : rest.substr(hash);
    rest = rest.substr(0, hash);
    for (bool first = true; ; first = false) {
        const std::size_t amp = rest.find('&');
        const std::string_view field = rest.substr(0, amp);
        if (!first) put("&");
        const std::size_t equals = field.find('=');
        // The same match as in field_value, but carried on through every field, so a repeated or
        // bare "code" is masked as well.
        if (field.substr(0, equals) == kCodeFieldName) {
            put(kCodeFieldName);
            put("=******");
        } else {
            put(field);
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    put(fragment);
    target = masked;
}

bool codes_equal(std::string_view given, const AccessCode& code) {
    return same_bytes(given, code.data(), kAccessCodeDigits);
}

bool tokens_equal(std::string_view given, const AccessToken& token) {
    return same_bytes(given, token.data(), kAccessTokenDigits);
}

bool cookie_value(std::string_view header, std::string_view name, int nth, std::string_view& value) {
    while (!header.empty()) {
        const std::size_t semicolon = header.find(';');
        const std::string_view pair = trim_blanks(header.substr(0, semicolon));
        const std::size_t equals = pair.find('=');
        // nth drops only when the name matches, because && stops before it otherwise. With nth 1,
        // "a=1; a=2" passes over the first a and returns "2". A caller can thus raise nth until
        // false to try every cookie of the name.
        if (equals != std::string_view::npos && trim_blanks(pair.substr(0, equals)) == name && nth-- == 0) {
            value = trim_blanks(pair.substr(equals + 1));
            return true;
        }
        if (semicolon == std::string_view::npos) break;
        header.remove_prefix(semicolon + 1);
    }
    return false;
}

AccessRequestKind classify_without_token(std::string_view method, std::string_view target) {
    std::string_view code;
    // Tested before the routes, so a code field in the query makes a GET of any target an attempt,
    // even with an empty value.
    if (method == "GET" && code_in_target(target, code)) return kAccessCodeAttempt;
    if (method == "POST" && target == kCodeFormTarget) return kAccessCodeAttempt;
    if (method != "GET") return kAccessRefused;
    const int row = find_route(target);
    // The icon, the header's logo and backgrounds, and the page's lock.
    if (row == kRouteFavicon || target == "/images/logo6_tollerbankwood.png" || target == "/images/tbw_bg.png" ||
        target == "/images/tbw_top_bg.png" || target == "/images/crypto_lock_illu_marlowquint.png") {
        return kAccessOwnImage;
    }
    // These two stand before the page test, which would take a route without a file for a page.
    // That test also checks for a negative row before it indexes the route table.
    if (row == kRouteQuit || row == kRouteOpenFolder) return kAccessRefused;
    // Pages, and what would get the error page: unknown targets, theme and upload.
    if (row < 0 || !route_has_file(row) || std::string_view(route_table()[row].mime_type) == "text/html") {
        return kAccessPage;
    }
    return kAccessRefused;  // the other pictures
}

bool limiter_locked(const WrongCodeLimiter& limiter, std::uint32_t address, std::uint64_t now_ms) {
    for (const WrongCodeRecord& record : limiter.records) {
        // limiter_note_wrong keeps at most one record per address, so the first match decides. The
        // rest is already over when now_ms equals locked_until_ms.
        if (record.used && record.address == address) return now_ms < record.locked_until_ms;
    }
    return false;
}

bool limiter_note_wrong(WrongCodeLimiter& limiter, std::uint32_t address, std::uint64_t now_ms) {
    WrongCodeRecord* found = nullptr;
    WrongCodeRecord* spare = nullptr;
    for (WrongCodeRecord& record : limiter.records) {
        if (record.used && record.address == address) {
            found = &record;
            break;
        }
        // better_spare accepts the first record it sees, so spare is set whenever the loop ends
        // without a match.
        if (better_spare(record, spare, now_ms)) spare = &record;
    }
    if (found == nullptr) {
        *spare = WrongCodeRecord{};
        spare->used = true;
        spare->address = address;
        spare->window_start_ms = now_ms;
        found = spare;
    }
    // Written as a sum because window_start_ms can lie ahead of now_ms during a rest, where the
    // difference would wrap to a huge number.
    if (now_ms >= found->window_start_ms + limiter.window_ms) {
        found->window_start_ms = now_ms;
        found->count = 0;
    }
    found->count += 1;
    if (found->count < limiter.per_window) return false;
    // With the default limits, a fifth wrong code at 4000 ms locks the address until 64000 ms, and
    // the next counting window runs from there to 124000 ms.
    found->locked_until_ms = now_ms + limiter.window_ms;
    // The rest is a minute of its own: counting starts afresh after it.
    found->window_start_ms = found->locked_until_ms;
    found->count = 0;
    return true;
}

void token_table_add(TokenTable& table, const AccessToken& token) {
    std::size_t slot = 0;
    for (std::size_t i = 1; i < table.serial.size(); ++i) {
        // Used slots have serials from 1 up, so empty ones, at 0, are taken first, then the
        // oldest. The 129th token replaces serial 1 in slot 0 and the replaced token is no longer
        // held.
        if (table.serial[i] < table.serial[slot]) slot = i;
    }
    table.tokens[slot] = token;
    table.serial[slot] = table.next_serial++;
}

bool token_table_holds(const TokenTable& table, std::string_view given) {
    // Gathered with |= because || would skip the remaining comparisons after a match.
    bool held = false;
    for (std::size_t i = 0; i < table.tokens.size(); ++i) {
        // Every slot is compared, so the time says nothing of where a token sits.
        held |= table.serial[i] != 0 && tokens_equal(given, table.tokens[i]);
    }
    return held;
}

}  // namespace bw
