#pragma once
// The request head (the request line and the header lines) taken from a
// client's channel, for either service. The two services read the same bytes
// by different rules, and the reader is given them as data: each service's
// parsers, whether the version must be exactly "HTTP/1.1", how many receives
// the head may take, and what a header block the parser gave up on does. Only
// the head's bytes are consumed: whatever follows (the body, header lines
// beyond the 24th) stays in the channel for the body readers.

#include <cstddef>
#include <string_view>

#include "http/http_request.h"
#include "http/request_parser.h"
#include "transport/client_channel.h"

namespace bw {

using RequestLineParser = int (*)(std::string_view bytes, HttpRequest& request, std::size_t& consumed);
using HeaderFieldsParser = int (*)(std::string_view bytes, HeaderTable& headers, std::size_t& consumed);

struct HeadRules {
    RequestLineParser parse_line;
    HeaderFieldsParser parse_fields;
    bool exact_version;      // the version must read "HTTP/1.1" and nothing more
    int attempts_max;        // parses of the head, each after one more receive; 0: only the channel's limit bounds them
    bool faulty_fields_kept; // a header block refused part-way serves with the entries before the fault,
                             //   and everything received so far counts as head
    int cut_in_line;         // the line's answer when the client sends no more (closed, failed, out of
    int cut_in_fields;       //   time, or out of attempts); the header block's answer then
};

// The version the exact rule refuses, with the plain rules' code for it.
inline constexpr int kRefusedVersion = 4;

// The plain service reads one line at a time, CR LF only, and refuses any
// fault; the version need only begin with "HTTP/1.1".
inline constexpr HeadRules kPlainHeadRules{
    parse_plain_request_line, parse_plain_header_fields, false, 0, false, -2, 10,
};

// The secure service reads a head of at most 1998 bytes behind its line from
// at most 8 records; a header block it cannot parse is served as far as it
// went.
inline constexpr HeadRules kSecureHeadRules{
    parse_secure_request_line, parse_secure_header_fields, true, 8, true, -1, -1,
};

// Where reading a head ended: 0 in both when the head was read; otherwise the
// code of the part that refused it (the line's parser, kRefusedVersion, or
// the rules' cut codes), the other 0.
struct HeadReading {
    int line = 0;
    int fields = 0;
};

inline bool head_was_read(const HeadReading& reading) { return reading.line == 0 && reading.fields == 0; }

// Reads a head by the rules into request and headers (zero-filled first).
// Entries stored before a refusal stay in the table.
HeadReading read_request_head(ClientChannel& channel, const HeadRules& rules, HttpRequest& request,
                              HeaderTable& headers);

}  // namespace bw
