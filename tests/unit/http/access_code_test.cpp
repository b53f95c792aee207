// The access code's decisions: texts, where codes and tokens are found, what a
// request without a token may have, the wrong-code limit and the token table.
#include "http/access_code.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace bw {
namespace {

// Checks the access code's rules as functions of their arguments. Random values and times are
// passed in, so no test waits or depends on chance. Codes and tokens are made from given random
// input, looked up in a query, form or cookie header, and compared whole, while a request without
// a token is sorted by method and target. The limiter and the token table are objects the caller
// owns and the functions change, so each test starts with a fresh one and the order of its calls
// matters.
TEST(AccessCode, DrawnEvenlyFromTheRandomValue) {
    const struct {
        std::uint32_t random;
        const char* code;  // nullptr: drawn again
    } rows[] = {
        {0, "000000"},
        {123456, "123456"},
        {1'000'042, "000042"},
        {4'293'999'999U, "999999"},
        {4'294'000'000U, nullptr},
        {UINT32_MAX, nullptr},
    };
    // The code is the value modulo one million, padded to six digits, so 1000042 gives 000042.
    // Values from 4294000000 up are refused because the last, incomplete million below 2^32 would
    // make the codes 000000 to 967295 slightly more likely than the others.
    for (const auto& row : rows) {
        AccessCode code{};
        // The filling makes a missing digit or terminating zero visible in the comparison.
        code.fill('x');
        const bool drawn = code_from_random(row.random, code);
        EXPECT_EQ(drawn, row.code != nullptr) << row.random;
        if (drawn) {
            EXPECT_STREQ(code.data(), row.code) << row.random;
        }
    }
}

TEST(AccessCode, TokenIsLowerCaseHexOfEveryByte) {
    std::array<unsigned char, kAccessTokenBytes> bytes{};
    // Byte 1 is 17 + 10 = 27, or 1b, and byte 14 is 248, or f8, so nearly every hex digit occurs
    // in both halves. The ends are then set to 00 and FF to show that leading zeros are kept and
    // the highest value fits.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 17 + 10);
    bytes[0] = 0x00;
    bytes[15] = 0xFF;
    AccessToken token{};
    token_from_random(bytes, token);
    EXPECT_STREQ(token.data(), "001b2c3d4e5f708192a3b4c5d6e7f8ff");
}

TEST(AccessCode, FoundInTheQueryOrTheForm) {
    const struct {
        const char* text;
        bool form;
        const char* value;  // nullptr: not found
    } rows[] = {
        {"/?code=123456", false, "123456"},
        {"/credits?code=999999", false, "999999"},
        {"/?a=1&code=42&b=2", false, "42"},
        {"/?code", false, ""},
        {"/?code=", false, ""},
        {"/?code=1#frag", false, "1"},
        {"/?a=1#code=2", false, nullptr},
        {"/?xcode=1&codes=2", false, nullptr},
        {"/code=123456", false, nullptr},
        {"/", false, nullptr},
        {"code=123456", true, "123456"},
        {"x=1&code=654321&y=", true, "654321"},
        {"code=", true, ""},
        {"", true, nullptr},
        {"codex=123456", true, nullptr},
    };
    for (const auto& row : rows) {
        std::string_view value = "untouched";
        // In a target only the part between '?' and '#' counts, whereas a form is read from its
        // first character. The name must match whole, so xcode and codes are passed over. A name
        // without a value is found with an empty value, which is not the same as not being found.
        const bool found = row.form ? code_in_form(row.text, value) : code_in_target(row.text, value);
        EXPECT_EQ(found, row.value != nullptr) << row.text;
        if (found) {
            EXPECT_EQ(value, row.value) << row.text;
        }
    }
}

TEST(AccessCode, MaskedInTheTargetForTheLog) {
    const struct {
        std::string target;
        std::string masked;
    } rows[] = {
        {"/?code=123456", "/?code=******"},
        {"/?code=1", "/?code=******"},
        {"/?code", "/?code=******"},
        {"/?a=1&code=12&code=3456789#f", "/?a=1&code=******&code=******#f"},
        {"/credits", "/credits"},
        {"/?codex=1&a", "/?codex=1&a"},
        {"/?", "/?"},
        // Cut to the field, still ended by a zero.
        {"/?" + std::string(245, 'a') + "&code=1", "/?" + std::string(245, 'a') + "&code="},
    };
    // The mask is six stars whatever was typed, so the log does not give away how long the attempt
    // was. Every code parameter in the query is masked, not just the first.
    for (const auto& row : rows) {
        std::array<char, 254> target{};
        // At most 253 characters are copied into the zeroed field, which leaves the last byte as
        // terminator. The long row has 2 + 245 + 7 = 254, so its final "1" is dropped here, and
        // after "code=" there is no room left for a single star.
        row.target.copy(target.data(), target.size() - 1);
        mask_code_in_target(target);
        EXPECT_EQ(std::string(target.data()), row.masked) << row.target;
        EXPECT_EQ(target.back(), '\0');
    }
}

TEST(AccessCode, ComparedWhole) {
    AccessCode code{};
    ASSERT_TRUE(code_from_random(123456, code));
    EXPECT_TRUE(codes_equal("123456", code));
    // Wrong in the first digit only, in the last digit only, one digit short, one too long, and
    // empty.
    for (const char* wrong : {"023456", "123457", "12345", "1234567", ""}) {
        EXPECT_FALSE(codes_equal(wrong, code)) << wrong;
    }
    // The view is seven characters long and ends in a zero byte; a comparison that stopped at the
    // zero would accept it.
    EXPECT_FALSE(codes_equal(std::string_view("123456\0", 7), code));

    AccessToken token{};
    std::array<unsigned char, kAccessTokenBytes> bytes{};
    bytes.fill(0xAB);
    token_from_random(bytes, token);
    EXPECT_TRUE(tokens_equal("abababababababababababababababab", token));
    EXPECT_FALSE(tokens_equal("abababababababababababababababaa", token));
    // The same bytes in upper case are refused: tokens are compared as text, and token_from_random
    // writes lower case.
    EXPECT_FALSE(tokens_equal("ABABABABABABABABABABABABABABABAB", token));
    EXPECT_FALSE(tokens_equal("abababababababababababababababab0", token));
    EXPECT_FALSE(tokens_equal("", token));
}

TEST(AccessCode, CookieValuesByName) {
    const struct {
        const char* header;
        int nth;
        const char* value;  // nullptr: none
    } rows[] = {
        {"bw_access=abc", 0, "abc"},
        {"theme=dark; bw_access=abc", 0, "abc"},
        {"theme=dark;bw_access=abc ;x=1", 0, "abc"},
        {"bw_access=old; theme=dark; bw_access=new", 1, "new"},
        {"bw_access=old; theme=dark; bw_access=new", 2, nullptr},
        {"bw_access=", 0, ""},
        {"xbw_access=abc; bw_accessx=def", 0, nullptr},
        {"bw_access", 0, nullptr},
        {"", 0, nullptr},
        {";;; bw_access=z", 0, "z"},
    };
    for (const auto& row : rows) {
        std::string_view value;
        // nth counts from zero among the cookies of this name only, so a caller can try each one
        // when a browser sends the name twice. Names match whole, blanks around a cookie are
        // dropped, and an entry without '=' does not count.
        const bool found = cookie_value(row.header, kAccessCookieName, row.nth, value);
        EXPECT_EQ(found, row.value != nullptr) << row.header << " #" << row.nth;
        if (found) {
            EXPECT_EQ(value, row.value) << row.header;
        }
    }
}

TEST(AccessCode, WhatARequestWithoutTokenIs) {
    const struct {
        const char* method;
        const char* target;
        AccessRequestKind kind;
    } rows[] = {
        {"GET", "/?code=123456", kAccessCodeAttempt},
        {"GET", "/upload?code=1", kAccessCodeAttempt},
        {"POST", "/code", kAccessCodeAttempt},
        {"POST", "/code?x=1", kAccessRefused},
        {"POST", "/?code=123456", kAccessRefused},
        {"GET", "/", kAccessPage},
        {"GET", "/credits", kAccessPage},
        {"GET", "/settings", kAccessPage},
        {"GET", "/success", kAccessPage},
        {"GET", "/erreur_404", kAccessPage},
        {"GET", "/nothing", kAccessPage},
        {"GET", "/code", kAccessPage},
        {"GET", "/theme", kAccessPage},
        {"GET", "/upload", kAccessPage},
        {"GET", "/favicon.ico", kAccessOwnImage},
        {"GET", "/images/logo6_tollerbankwood.png", kAccessOwnImage},
        {"GET", "/images/tbw_bg.png", kAccessOwnImage},
        {"GET", "/images/tbw_top_bg.png", kAccessOwnImage},
        {"GET", "/images/crypto_lock_illu_marlowquint.png", kAccessOwnImage},
        {"GET", "/images/tbw_send.png", kAccessRefused},
        {"GET", "/images/tbw_quit.png", kAccessRefused},
        {"GET", "/quit", kAccessRefused},
        {"GET", "/openRep", kAccessRefused},
        {"POST", "/upload", kAccessRefused},
        {"POST", "/theme", kAccessRefused},
        {"HEAD", "/upload/0123456789abcdef0123456789abcdef", kAccessRefused},
        {"PATCH", "/upload/0123456789abcdef0123456789abcdef", kAccessRefused},
        {"DELETE", "/upload/0123456789abcdef0123456789abcdef", kAccessRefused},
        {"OPTIONS", "/upload", kAccessRefused},
        {"PUT", "/", kAccessRefused},
        {"get", "/", kAccessRefused},
    };
    for (const auto& row : rows) {
        // A code in the query makes an attempt of a GET on any path listed, but a POST counts only
        // when its target is exactly /code. Other GETs get the page even for unknown paths, with
        // exceptions: /quit, /openRep and some images are refused, and the images listed as
        // kAccessOwnImage are served. Methods are case-sensitive, so "get" is refused.
        EXPECT_EQ(classify_without_token(row.method, row.target), row.kind) << row.method << " " << row.target;
    }
}

// The limiter tests need only two distinct addresses; their values have no further meaning.
constexpr std::uint32_t kFirst = 0x0A000001;
constexpr std::uint32_t kSecond = 0x0A000002;

TEST(WrongCodeLimiter, FiveInAMinuteThenAMinutesRest) {
    WrongCodeLimiter limiter;
    const std::uint64_t start = 1'000'000;
    // One short of the limit: none of these may report or start a rest.
    for (int wrong = 1; wrong < kWrongCodesPerWindow; ++wrong) {
        EXPECT_FALSE(limiter_note_wrong(limiter, kFirst, start + static_cast<std::uint64_t>(wrong) * 1000));
        EXPECT_FALSE(limiter_locked(limiter, kFirst, start + static_cast<std::uint64_t>(wrong) * 1000));
    }
    const std::uint64_t fifth = start + 10'000;
    // The true result marks the wrong code that starts the rest, and the address is locked from
    // that same millisecond.
    EXPECT_TRUE(limiter_note_wrong(limiter, kFirst, fifth));
    EXPECT_TRUE(limiter_locked(limiter, kFirst, fifth));
    EXPECT_TRUE(limiter_locked(limiter, kFirst, fifth + kWrongCodeWindowMs - 1));
    // The rest covers its first millisecond but not its end: at exactly one window after the fifth
    // wrong code the address is free again.
    EXPECT_FALSE(limiter_locked(limiter, kFirst, fifth + kWrongCodeWindowMs));
    EXPECT_FALSE(limiter_locked(limiter, kSecond, fifth)) << "another address is not held";
    // After the rest the counting starts afresh.
    for (int wrong = 1; wrong < kWrongCodesPerWindow; ++wrong) {
        // All of these fall in one millisecond, so a count carried over from before the rest would
        // lock the address too early.
        EXPECT_FALSE(limiter_note_wrong(limiter, kFirst, fifth + kWrongCodeWindowMs + 1));
    }
    EXPECT_TRUE(limiter_note_wrong(limiter, kFirst, fifth + kWrongCodeWindowMs + 2));
}

TEST(WrongCodeLimiter, SlowWrongCodesNeverRest) {
    WrongCodeLimiter limiter;
    std::uint64_t now = 5'000;
    for (int wrong = 0; wrong < 3 * kWrongCodesPerWindow; ++wrong) {
        // Four a minute at most: each window sees fewer than five.
        now += kWrongCodeWindowMs / (kWrongCodesPerWindow - 1) + 1;
        // With a window of 60000 ms and a limit of five, the step is 60000 / 4 + 1 = 15001 ms.
        // Five wrong codes then span four steps, 60004 ms, and never fit into one window.
        EXPECT_FALSE(limiter_note_wrong(limiter, kFirst, now)) << wrong;
    }
}

TEST(WrongCodeLimiter, FullTableKeepsTheRestingAddresses) {
    WrongCodeLimiter limiter;
    for (int wrong = 0; wrong < kWrongCodesPerWindow; ++wrong) limiter_note_wrong(limiter, kFirst, 100);
    ASSERT_TRUE(limiter_locked(limiter, kFirst, 100));
    // More addresses than the table holds, each with one wrong code.
    for (std::uint32_t other = 0; other < 2 * kWrongCodeAddresses; ++other) {
        // Twice as many addresses as there are records forces replacements, and none of them
        // equals kFirst. Were a resting record replaced, an attacker-free retry would not be
        // needed to show it: the lock checked below would simply be gone.
        limiter_note_wrong(limiter, 0x0B000000 + other, 200 + other);
    }
    EXPECT_TRUE(limiter_locked(limiter, kFirst, 300)) << "a resting address kept its record";
}

TEST(TokenTable, HoldsWhatWasAddedAndDropsTheOldest) {
    TokenTable table;
    const auto token_of = [](int n) {
        // Spreading n over two bytes, low byte first, keeps the tokens distinct beyond 255: 258
        // becomes the bytes 02 01, and the token starts with "0201".
        std::array<unsigned char, kAccessTokenBytes> bytes{};
        bytes[0] = static_cast<unsigned char>(n & 0xFF);
        bytes[1] = static_cast<unsigned char>(n >> 8);
        AccessToken token{};
        token_from_random(bytes, token);
        return token;
    };
    EXPECT_FALSE(token_table_holds(table, std::string(kAccessTokenDigits, '0'))) << "an empty slot is no token";
    EXPECT_FALSE(token_table_holds(table, ""));
    // One token more than the table holds, so exactly the first one has to give way.
    for (int n = 1; n <= kAccessTokenCapacity + 1; ++n) token_table_add(table, token_of(n));
    EXPECT_FALSE(token_table_holds(table, token_of(1).data())) << "the oldest made room";
    EXPECT_TRUE(token_table_holds(table, token_of(2).data()));
    EXPECT_TRUE(token_table_holds(table, token_of(kAccessTokenCapacity + 1).data()));
    EXPECT_FALSE(token_table_holds(table, token_of(kAccessTokenCapacity + 2).data()));
    // All but the last digit of a token that is held: a lookup must compare the full length and
    // not accept a matching beginning.
    const std::string prefix(token_of(2).data(), kAccessTokenDigits - 1);
    EXPECT_FALSE(token_table_holds(table, prefix));
}

}  // namespace
}  // namespace bw
