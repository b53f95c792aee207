#pragma once
// Whether a request that changes something on the PC was sent by a page of
// another web site. A browser tells where a request comes from in
// Sec-Fetch-Site (secure origins only), Origin and Referer; the Host check
// cannot tell, since a browser sends the right Host whichever page asked.
// Pages and images change nothing and are served whoever asks; a request
// with none of these fields (curl, a script, an address typed in an older
// browser) is served as well.

#include <array>
#include <string_view>

#include "http/http_request.h"

namespace bw {

// "http://" or "https://" and the dotted address: at most 23 characters.
using OriginText = std::array<char, 32>;

// The origin a service's own pages have: "http://10.0.0.5" on the plain
// service, "https://10.0.0.5" on the secure one.
void format_service_origin(bool secure, std::string_view address, OriginText& origin);

// True for the commands (GET of quit and openRep), a POST to theme, upload or
// text, and every request on "/upload" or below it other than a GET (the
// requests of resumable uploads).
bool request_changes_something(const HttpRequest& request);

// The origin part of a URL: scheme, "://" and the authority, up to the first
// "/", "?" or "#" after it. Empty when the text has no "://" or nothing
// follows it.
std::string_view url_origin(std::string_view url);

// True when the request changes something and comes from elsewhere:
// Sec-Fetch-Site other than "same-origin" or "none"; without it, an Origin
// that is not own_origin ("null" included); without either, a Referer whose
// origin is not own_origin. An origin that spells out the scheme's default
// port counts as own_origin. Every copy of a repeated field must pass. A
// request that says none of this is served, unless its header table is full:
// the fields that would tell may be among those it had no room for.
bool sent_by_another_site(const HttpRequest& request, const HeaderTable& headers, std::string_view own_origin);

}  // namespace bw
