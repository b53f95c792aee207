#pragma once
// Answers to a GET whose target was looked up, shared by both services.

#include <cstdint>
#include <string_view>

#include "transport/client_channel.h"
#include "http/http_request.h"
#include "http/routes.h"

namespace bw {

// Sends the resource of a found route in the visitor's theme (taken from the
// cookie into theme). A page shows "incoming connection received" when
// announce_pages is set; a file that cannot be served shows its error code,
// both in the activity area. block: the HTML the page takes as it stands
// (the offered files on the index). Returns the status answered (200, or
// 500 when the resource could not be served), or -1 when the connection broke.
int serve_route(ClientChannel& channel, const HeaderTable& headers, std::int64_t& bytes_sent,
                Theme& theme, int row, bool announce_pages, std::string_view block = {});

// Sends the page of the route "erreur_404" with the given status. Returns the
// status answered, or -1 when the connection broke.
int send_error_page(ClientChannel& channel, const HeaderTable& headers, Theme& theme,
                    std::int64_t& bytes_sent, int status);

}  // namespace bw
