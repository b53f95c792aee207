#pragma once
// The answers of the resumable upload requests that carry no page: a status
// line, the protocol's fields and no body.

#include <cstdint>

#include "http/response_headers.h"
#include "transport/client_channel.h"

namespace bw {

// Sends "HTTP/1.1 <status> <reason>", the given fields (an array ended by an
// entry without a name, or nullptr), Cache-Control: no-store, Connection,
// Content-Length: 0 (none on 204), Date and Server. Adds the bytes sent to
// bytes_sent. 0, or -1 when it could not be sent.
int send_bare_answer(ClientChannel& channel, int status, const ResponseHeader* fields, bool keep_alive,
                     std::int64_t& bytes_sent);

// An interim answer (1xx): the status line and the given fields only.
int send_interim_answer(ClientChannel& channel, int status, const ResponseHeader* fields, std::int64_t& bytes_sent);

// "Created", "Conflict"...; the texts of the statuses the protocol answers.
const char* reason_phrase(int status);

}  // namespace bw
