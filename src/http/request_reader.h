#pragma once
// The plain service's request reader: the request line and the header lines
// taken from the channel in large receives. Only the bytes of the lines parsed
// are consumed; whatever follows (the body, or header lines beyond the 24th)
// stays in the channel for the body readers.

#include "transport/client_channel.h"
#include "http/http_request.h"

namespace bw {

// 0, or the plain request-line codes (-1, -2, 1, 3, 4, 5, 22); a receive that
// delivers nothing (close, failure, timeout) gives -2.
int read_request_line(ClientChannel& channel, HttpRequest& request);

// 0, or the plain header codes (1, 2, 3, 22); a receive that delivers nothing
// gives 10. Entries stored before a refusal stay in the table.
int read_header_fields(ClientChannel& channel, HeaderTable& headers);

}  // namespace bw
