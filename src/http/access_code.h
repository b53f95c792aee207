#pragma once
// The access code's decisions, free of clocks, randomness and locks: the
// code and token texts, where a visitor's code and token are found in a
// request, their comparison, what a request without a token may still have,
// the per-address limit on wrong codes and the table of tokens handed out.

#include <array>
#include <cstdint>
#include <string_view>

namespace bw {

inline constexpr std::size_t kAccessCodeDigits = 6;
inline constexpr std::size_t kAccessTokenBytes = 16;
inline constexpr std::size_t kAccessTokenDigits = 2 * kAccessTokenBytes;  // hex
// The cookie that carries the token, and the query field and form field that carry a code.
inline constexpr std::string_view kAccessCookieName = "bw_access";
inline constexpr std::string_view kCodeFieldName = "code";
// The target the code page's form posts to.
inline constexpr std::string_view kCodeFormTarget = "/code";

using AccessCode = std::array<char, kAccessCodeDigits + 1>;     // six digits and a zero
using AccessToken = std::array<char, kAccessTokenDigits + 1>;   // 32 lower-case hex digits and a zero

// Six digits from a 32-bit random value, evenly spread: false for the few
// values at the top of the range that would favour the low codes (draw again).
bool code_from_random(std::uint32_t random, AccessCode& code);

// The token's text: each byte as two lower-case hex digits.
void token_from_random(const std::array<unsigned char, kAccessTokenBytes>& bytes, AccessToken& token);

// The value of the field "code" in a target's query ("/?code=123456"), or in
// a form body ("code=123456&..."). False when there is no such field.
bool code_in_target(std::string_view target, std::string_view& value);
bool code_in_form(std::string_view body, std::string_view& value);

// The target with every value of the field "code" in its query written as
// six asterisks, so the log never shows a code. The target stays zero-ended.
void mask_code_in_target(std::array<char, 254>& target);

// Compares the whole of both texts, in a time that does not depend on where
// they differ.
bool codes_equal(std::string_view given, const AccessCode& code);
bool tokens_equal(std::string_view given, const AccessToken& token);

// The value of the cookie named name, counting from 0 among the cookies of
// that name in a Cookie header ("a=1; bw_access=...; theme=dark"). False
// when there are fewer.
bool cookie_value(std::string_view header, std::string_view name, int nth, std::string_view& value);

// What a request without a valid token is, by its method and target.
enum AccessRequestKind : int {
    kAccessCodeAttempt,  // a code in the target's query, or the code page's form posted
    kAccessOwnImage,     // a picture the code page shows: answered as usual
    kAccessPage,         // a GET of a page or of an unknown target: the code page instead
    kAccessRefused,      // anything else: refused without a body
};
AccessRequestKind classify_without_token(std::string_view method, std::string_view target);

// Wrong codes per client address: a few a minute, then a minute's rest.
inline constexpr int kWrongCodesPerWindow = 5;
inline constexpr std::uint64_t kWrongCodeWindowMs = 60'000;
inline constexpr int kWrongCodeAddresses = 64;

struct WrongCodeRecord {
    std::uint32_t address = 0;
    bool used = false;
    int count = 0;                      // wrong codes since window_start_ms
    std::uint64_t window_start_ms = 0;
    std::uint64_t locked_until_ms = 0;  // 0: not locked
};

struct WrongCodeLimiter {
    std::array<WrongCodeRecord, kWrongCodeAddresses> records{};
    int per_window = kWrongCodesPerWindow;
    std::uint64_t window_ms = kWrongCodeWindowMs;  // also the length of the rest
};

// True while the address rests after too many wrong codes.
bool limiter_locked(const WrongCodeLimiter& limiter, std::uint32_t address, std::uint64_t now_ms);
// Counts a wrong code of the address; true when it starts the address's rest.
// A full table gives the record quiet the longest (a resting one last).
bool limiter_note_wrong(WrongCodeLimiter& limiter, std::uint32_t address, std::uint64_t now_ms);

// The tokens handed out this run; when full, the oldest makes room.
inline constexpr int kAccessTokenCapacity = 128;

struct TokenTable {
    std::array<AccessToken, kAccessTokenCapacity> tokens{};
    std::array<std::uint64_t, kAccessTokenCapacity> serial{};  // 0: empty slot
    std::uint64_t next_serial = 1;
};

void token_table_add(TokenTable& table, const AccessToken& token);
bool token_table_holds(const TokenTable& table, std::string_view given);

}  // namespace bw
