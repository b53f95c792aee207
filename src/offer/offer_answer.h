#pragma once
// The answers to a device's requests for the offered files, on both
// services (behind the access gate like every request):
//   GET /files          the page listing them, for a browser without script
//   GET /files.json     the list for the index's script
//   GET /files/<id>     the download: the whole file or one byte range,
//                       refused (410) when the file changed or went since
//                       it was offered; any other id, or a taken-back
//                       one, is 404
// HEAD of the list and of a download gives the same head without the body
// (the page "files" has none). The download is a transfer on the console,
// saying it is sending, with the bar of an upload.

#include <cstdint>
#include <string_view>

#include "http/http_request.h"
#include "http/routes.h"
#include "transport/client_channel.h"

namespace bw {

// Whether the target (its query left aside) is one of the above.
bool is_offer_target(std::string_view target);

struct OfferExchange {
    ClientChannel& channel;
    const HttpRequest& request;
    const HeaderTable& headers;
    Theme& theme;
    bool head_only = false;  // HEAD: the head alone
    std::int64_t bytes_sent = 0;
};

// The status to log, or -1 when the connection broke (no line; it ends).
int answer_offer_request(OfferExchange& exchange);

}  // namespace bw
