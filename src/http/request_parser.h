#pragma once
// The request parsers: pure functions over the caller's bytes. Each answers 0
// with how many bytes it took, kParseNeedMore when the bytes end before the
// answer is known, or a refusal code. The plain and the secure service parse
// by different rules; both sets are kept exactly, odd corners included,
// because the services answer differently to the same bytes.

#include <cstddef>
#include <string_view>

#include "http/http_request.h"

namespace bw {

// Every refusal code of both rule sets differs from this value.
inline constexpr int kParseNeedMore = -1000;

// ---- Plain rules: one line at a time, CR LF only ----

// A request line holding a control byte (a bare LF, a zero byte, a tab, DEL)
// is refused as soon as the byte is seen.
inline constexpr int kRefusedControlByte = 5;

// The request line. 0 with consumed = the line and its CR LF; or -1 a CR not
// followed by LF, -2 no CR LF within 250 characters, 1 no space, 3 no second
// space, 4 no "HTTP/1.1" behind the second space, 5 a control byte, 22 a
// field too long.
int parse_plain_request_line(std::string_view bytes, HttpRequest& request, std::size_t& consumed);

// One header line. 0 with consumed = the line and its CR LF, and either the
// field filled or blank_line set (the end of the header block); or 1 a CR not
// followed by LF, 2 no CR LF within 288 characters, 3 no colon or no space
// behind it, 22 a name or value too long.
int parse_plain_header_line(std::string_view bytes, HeaderField& field, std::size_t& consumed,
                            bool& blank_line);

// Header lines up to the blank line, or 24 of them: a 25th line and the blank
// line are left behind consumed. Same codes as one line; entries stored before
// a refusal stay in the table.
int parse_plain_header_fields(std::string_view bytes, HeaderTable& headers, std::size_t& consumed);

// ---- Secure rules: the request head as one piece ----

// The request line. 0 with consumed = the offset of the first header line, or
// -1. The first character of each field is taken whatever it is unless it is
// a control byte, which refuses the line wherever it stands; the version may
// be any 1 to 8 characters before the CR (the caller compares it), and the
// byte after the CR is taken for the LF without being examined.
int parse_secure_request_line(std::string_view text, HttpRequest& request, std::size_t& consumed);

// The header lines and the blank line behind the request line. 0 with
// consumed = the bytes they take (at most 1998), or -1. Names hold letters,
// hyphens and full stops only and end with ": "; a value's first character is
// taken whatever it is, so an empty value swallows the next line. An empty
// text is refused, not waited on. Entries stored before a refusal stay in the
// table.
int parse_secure_header_fields(std::string_view text, HeaderTable& headers, std::size_t& consumed);

inline constexpr std::size_t kSecureHeaderBlockLimit = 1998;

}  // namespace bw
