/*
 * Reads a theme choice from a short request body and answers with a redirect that stores it in a
 * cookie. change_theme runs the body reader it was given, then sets the theme, makes the cookie
 * text and sends the redirect. The plain reader wants exactly one of the two texts, while the
 * secure one compares as many characters as Content-Length states. When the reader refuses, the
 * theme is unchanged and nothing has been sent, so the answer is left to the caller.
 */
#include "http/theme_change.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "http/content_length.h"
#include "http/http_date.h"
#include "platform/clock.h"

namespace bw {
namespace {

// Equals the length of "theme=light", the longer of the two texts.
constexpr std::size_t kPlainBodyField = 11;
constexpr std::int64_t kSecureBodyCap = 64;

constexpr std::string_view kLightBody = "theme=light";
constexpr std::string_view kDarkBody = "theme=dark";

// The Content-Length value as the decimal conversion reads it; false without one.
bool content_length(const HeaderTable& headers, std::int64_t& length) {
    const ContentLength framing = read_content_length(headers);
    length = framing.number;
    return framing.fields > 0;
}

// Up to count bytes from the channel: buffered ones first, then further
// receives until count or a receive that delivers nothing.
std::size_t read_up_to(ClientChannel& channel, char* into, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        // Buffered bytes are used up before more are asked for. A fill that brings nothing or
        // fails ends the loop, so the caller may get fewer bytes than it wanted.
        if (channel_buffered(channel) == 0 && channel_fill(channel) <= 0) {
            break;
        }
        got += static_cast<std::size_t>(channel_receive(channel, into + got, count - got));
    }
    return got;
}

// Compares as strncmp compares the zero-terminated body with text over n
// characters: equal up to n, or up to a common end.
bool agrees_within(std::string_view body, std::string_view text, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        // Past its end each side reads as zero. With n = 11, a body "theme=dark" meets a zero on
        // both sides at index 10 and agrees, while "theme=darkX" differs there.
        const char a = at < body.size() ? body[at] : '\0';
        const char b = at < text.size() ? text[at] : '\0';
        if (a != b) {
            return false;
        }
        if (a == '\0') {
            return true;
        }
    }
    return true;
}

}  // namespace

int read_plain_theme_body(const HeaderTable& headers, ClientChannel& channel, Theme& theme) {
    std::int64_t length = 0;
    if (!content_length(headers, length)) {
        return -1;
    }
    std::array<char, kPlainBodyField + 1> body{};
    const std::int64_t field = static_cast<std::int64_t>(kPlainBodyField);
    // A length of zero or less must be caught before the cast, which would make a negative one
    // huge. The upper limit of 11 keeps the read inside body.
    const std::size_t wanted = length <= 0 ? 0 : static_cast<std::size_t>(std::min(length, field));
    const std::size_t got = read_up_to(channel, body.data(), wanted);
    // A longer body cannot be either text, whatever its first bytes.
    if (length > static_cast<std::int64_t>(kPlainBodyField)) {
        return -1;
    }
    const std::string_view text(body.data(), got);
    if (text == kDarkBody) {
        theme = kThemeDark;
        return 0;
    }
    if (text == kLightBody) {
        theme = kThemeLight;
        return 0;
    }
    return -1;
}

int read_secure_theme_body(const HeaderTable& headers, ClientChannel& channel, Theme& theme) {
    std::int64_t length = 0;
    // The range is checked before reading because length is also the read count, and body holds 64
    // bytes.
    if (!content_length(headers, length) || length < 0 || length > kSecureBodyCap) {
        return -1;
    }
    std::array<char, kSecureBodyCap> body{};
    const std::size_t got = read_up_to(channel, body.data(), static_cast<std::size_t>(length));
    const std::string_view text(body.data(), got);
    // The order counts: the texts part at the seventh character, so a shorter body such as "theme"
    // agrees with both and is taken as light.
    if (agrees_within(text, kLightBody, length)) {
        theme = kThemeLight;
        return 0;
    }
    if (agrees_within(text, kDarkBody, length)) {
        theme = kThemeDark;
        return 0;
    }
    return -1;
}

int change_theme(const HeaderTable& headers, ClientChannel& channel, Theme& theme, ThemeBodyReader read_body) {
    // The reader gets a copy, so a refusal cannot touch theme. Once it accepts, the new theme
    // stays even if sending the redirect fails.
    Theme chosen = theme;
    if (read_body(headers, channel, chosen) != 0) {
        return -1;
    }
    theme = chosen;
    CookieText cookie{};
    make_cookie_text(chosen, cookie);
    return send_theme_redirect(channel, cookie.data());
}

void make_cookie_text(Theme theme, CookieText& cookie) {
    // The body texts serve as cookie texts too, and theme_from_cookie looks for the same
    // beginnings, so all three places must change together.
    cookie.fill('\0');
    (theme == kThemeDark ? kDarkBody : kLightBody).copy(cookie.data(), cookie.size() - 1);
}

void build_redirect_headers(RedirectHeaderBlock& block, const char* cookie_text, std::int64_t now) {
    block = {};
    block[0] = {"Cache-Control", "no-cache, no-store, must-revalidate", {}};
    block[1] = {"Connection", "Keep-Alive", {}};
    block[2] = {"Server", kServerName, {}};
    // Date and the cookie's expiry come from the same now, so they cannot drift apart within a
    // response.
    HttpDateText date{};
    format_http_date_of(now, date);
    block[3].name = "Date";
    set_formatted_value(block[3], date.data());
    // On a connection that stays open, the client needs the zero length to know that the response
    // ends with its headers.
    block[4] = {"Content-Length", "0", {}};
    block[5] = {"Content-Language", "fr_FR", {}};
    HttpDateText expiry{};
    format_cookie_expiry_of(now, expiry);
    block[6].name = "Set-Cookie";
    set_formatted_value(block[6], std::string(cookie_text) + "; Expires=" + expiry.data());
    block[7] = {"Location", "/", {}};
}

int send_theme_redirect(ClientChannel& channel, const char* cookie_text) {
    RedirectHeaderBlock block{};
    build_redirect_headers(block, cookie_text, unix_time_now());
    std::string response = "HTTP/1.1 301 Moved Permanently\r\n";
    append_header_lines(response, block.data(), block.size());
    return channel_send(channel, response.data(), response.size());
}

}  // namespace bw
