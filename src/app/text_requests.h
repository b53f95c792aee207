#pragma once
// POST /text: the page's "Send text" box, with or without script.

#include <cstdint>

#include "http/http_request.h"
#include "http/routes.h"
#include "transport/client_channel.h"

namespace bw {

struct TextExchange {
    ClientChannel& channel;
    const HeaderTable& headers;
    Theme theme;
    std::int64_t bytes_sent = 0;
    // The body, or part of it, stays unread: the connection ends.
    bool ends_connection = false;
};

// Stores the text as "Text <date> <hh.mm>.txt" in Downloads (numbered when
// taken), shows its first line on the screen and answers the success page.
// 413 with a page of its own beyond 64 KiB, 400 for a body that is no text.
// Returns the status answered, or -1 when the connection broke.
int answer_text_request(TextExchange& exchange);

}  // namespace bw
