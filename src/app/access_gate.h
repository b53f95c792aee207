#pragma once
// The access code, on both services, when the PC's user asks for one: a
// request that carries no token of this run gets the code page (pages),
// its own pictures, or a refusal; a right code gets a token in a cookie.
//
// Answers, for a request without a valid token:
//   a right code (GET with "?code=" in the target, or the code page's form
//   posted to /code)          303 to "/" with the token's cookie
//   a wrong code              401 and the code page saying so
//   any code while the address rests after five wrong ones in a minute
//                             429 and the code page saying to wait
//   GET of a page or an unknown target
//                             401 and the code page
//   GET of the icon, the logo or the lock picture
//                             served as usual
//   anything else (commands, other pictures, theme, uploads, every request
//   of the resumable protocol, other methods)
//                             403 without a body
// Each answer has its access-log line, the target's code masked.

#include <cstdint>

#include "console/address_panel.h"
#include "http/http_request.h"
#include "http/routes.h"
#include "transport/client_channel.h"

namespace bw {

// Draws this run's code and shows it with the QR code; from then on every
// request passes the gate. Called once at start-up, before the services.
// The code is shown on code_row. 0, or -1 when the random source gave no
// code; qr tells where its QR code went.
int start_access_code(std::uint32_t address, int code_row, QrPlacement& qr);

struct AccessExchange {
    ClientChannel& channel;
    HttpRequest& request;  // its target's code is masked for the log
    const HeaderTable& headers;
    std::uint32_t peer = 0;  // the client's address, network byte order
    Theme& theme;
    std::int64_t bytes_sent = 0;
    int status = -1;  // the status to log; -1: no line
    // Bytes of the request may still wait in the connection: it ends after the answer.
    bool ends_connection = false;
};

// False when the request is to be served as usual (no access code this run,
// a valid token, or one of the code page's pictures). True when it was
// answered here.
bool answered_by_access_gate(AccessExchange& exchange);

}  // namespace bw
