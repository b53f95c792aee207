#pragma once
// The requests of resumable uploads, on either service: the creation (a POST
// to /upload that carries Upload-Complete), the offset (HEAD), an append
// (PATCH) and the cancellation (DELETE) of an upload resource
// "/upload/<32 hex digits>", and OPTIONS /upload. Unlike the form upload,
// which closes a refused request without a word, every refusal is answered:
// the page's script must tell a refusal from a dropped connection. Which
// requests these are, and what each asks for, is decided in
// upload/resumable_decisions.h; this handler reads, asks, acts and answers.

#include <cstdint>

#include "http/http_request.h"
#include "http/routes.h"
#include "transport/client_channel.h"
#include "upload/resumable_decisions.h"

namespace bw {

struct ResumableExchange {
    ClientChannel& channel;
    const HttpRequest& request;
    const HeaderTable& headers;
    std::uint32_t peer = 0;  // the client's address, network byte order
    Theme theme = kThemeLight;
    bool keep_alive = false;  // the secure service keeps its connections
    std::int64_t bytes_sent = 0;
    // Set when bytes of the request may still wait in the connection, or the
    // request broke off: the connection ends after the answer.
    bool ends_connection = false;
};

// Reads and answers one such request, its body within the channel's limit.
// Returns the status to log: the one answered, 499 for an append the client
// broke off (closed, or taken over by a later request), 408 for one that
// stopped moving (both unanswered, what arrived whole kept); or -1 when the
// answer could not be sent (no log line).
int answer_resumable_request(ResumableExchange& exchange);

}  // namespace bw
