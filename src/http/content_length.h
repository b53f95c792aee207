#pragma once
// How a request frames its body, read once from its header table. Each reader
// of a body keeps its own rule by what it does with the record: the form
// upload and the theme change read the number as the decimal conversion
// reads it, the resumable protocol and the bodies read past only plain digits.

#include <cstdint>
#include <string_view>

#include "http/http_request.h"
#include "transport/client_channel.h"

namespace bw {

struct ContentLength {
    int fields = 0;                  // Content-Length fields in the head
    bool transfer_encoding = false;  // a Transfer-Encoding field: the body is framed otherwise
    std::string_view value;          // the first Content-Length value as received (a view into the table)
    bool digits_only = false;        // that value is one or more digits and nothing else
    bool digits_within_blanks = false;  // the same once spaces and tabs around it are dropped
    // The value as the decimal conversion reads it: leading white space and a
    // sign allowed, digits up to the first other character, none gives 0;
    // beyond the 64-bit range it stays at the end of the range.
    std::int64_t number = 0;
};

ContentLength read_content_length(const HeaderTable& headers);

// Reads and drops a body no handler takes, within the channel's limit, so
// that the bytes behind it are read as the next request. 0, or -1 when the
// client stopped first.
int read_past_body(ClientChannel& channel, std::int64_t length);

}  // namespace bw
