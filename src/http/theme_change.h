#pragma once
// The theme change: a POST of "theme=light" or "theme=dark" to "/theme" is
// answered with a permanent redirect to "/" that sets the theme cookie for a
// year. The two services test the body by different rules.

#include <array>
#include <cstdint>

#include "transport/client_channel.h"
#include "http/http_request.h"
#include "http/response_headers.h"
#include "http/routes.h"

namespace bw {

using CookieText = std::array<char, 48>;
using RedirectHeaderBlock = std::array<ResponseHeader, 32>;

// A service's rule for the body: 0 with theme set, or -1.
using ThemeBodyReader = int (*)(const HeaderTable& headers, ClientChannel& channel, Theme& theme);

// Reads the body by the given rules and sends the redirect; the theme
// variable takes the body's theme. 0, or -1 when the body is refused (the
// theme unchanged) or the redirect cannot be sent (no log line).
int change_theme(const HeaderTable& headers, ClientChannel& channel, Theme& theme, ThemeBodyReader read_body);

// Plain rules: reads at most 11 body bytes from the channel (never more than
// Content-Length) and accepts exactly "theme=dark" or "theme=light". No
// Content-Length, or one above 11, is refused. 0 with theme set, or -1.
int read_plain_theme_body(const HeaderTable& headers, ClientChannel& channel, Theme& theme);

// Secure rules: reads Content-Length body bytes from the channel (what the
// header block's record carried first, then later records) and compares at
// most that many with "theme=light", then "theme=dark": a Content-Length of 0
// gives light, "theme=l" with 7 gives light. No Content-Length, a negative
// one or one above 64 is refused. 0 with theme set, or -1.
int read_secure_theme_body(const HeaderTable& headers, ClientChannel& channel, Theme& theme);

// "theme=dark" or "theme=light".
void make_cookie_text(Theme theme, CookieText& cookie);

// The eight redirect lines: Cache-Control, Connection (Keep-Alive), Server,
// Date, Content-Length (0), Content-Language, Set-Cookie (the cookie text,
// "; Expires=" and the date a year after now), Location ("/").
void build_redirect_headers(RedirectHeaderBlock& block, const char* cookie_text, std::int64_t now);

// "HTTP/1.1 301 Moved Permanently" and the redirect lines in one send, on
// either service. Not counted in the request's bytes. 0, or -1.
int send_theme_redirect(ClientChannel& channel, const char* cookie_text);

}  // namespace bw
