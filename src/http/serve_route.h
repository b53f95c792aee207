#pragma once
// Answers to a GET whose target was looked up, shared by both services.

#include <cstdint>
#include <string_view>

#include "transport/client_channel.h"
#include "http/http_request.h"
#include "http/response_headers.h"
#include "http/routes.h"

namespace bw {

// Sends the resource of a found route in the visitor's theme (taken from the
// cookie into theme). A page shows "incoming connection received" when
// announce_pages is set; a file that cannot be served shows its error code,
// both in the activity area. Returns the status answered (200, or 500 when the resource could
// not be served), or -1 when the connection broke. extra: more header lines
// for the answer (an array ended by an entry without a name), or nullptr.
// block: the HTML the page takes as it stands (the offered files on the index).
int serve_route(ClientChannel& channel, const HeaderTable& headers, std::int64_t& bytes_sent,
                Theme& theme, int row, bool announce_pages, const ResponseHeader* extra = nullptr,
                std::string_view block = {});

// Sends the page of the route "erreur_404" with the given status. Returns the
// status answered, or -1 when the connection broke.
int send_error_page(ClientChannel& channel, const HeaderTable& headers, Theme& theme,
                    std::int64_t& bytes_sent, int status);

// Sends the page that answers the stop command, status 200: it says that
// Brindleway has stopped and needs nothing more from the PC to show. Returns
// the status answered, or -1 when the connection broke.
int send_stopped_page(ClientChannel& channel, const HeaderTable& headers, Theme& theme, std::int64_t& bytes_sent);

}  // namespace bw
