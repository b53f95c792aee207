#pragma once
// What both services do with a request once its head is read: the Host
// check, then the answer by method and target (the resumable protocol, a
// page or a command, the theme change, a form upload, the files the PC
// offers). Where the services
// answer differently, each gives its own rules as data. The outcome goes back
// to the connection's loop, which logs, closes or reads the next request,
// and ends the program after the quit command.

#include <cstdint>
#include <string_view>

#include "http/http_request.h"
#include "http/routes.h"
#include "http/theme_change.h"
#include "transport/client_channel.h"

namespace bw {

struct DispatchRules {
    bool post_target_slash;       // a POST target names theme or upload only behind a slash (else any character)
    ThemeBodyReader read_theme_body;
    bool announce_pages;          // each page served shows "incoming connection received"
    bool logs_error_page_status;  // the line takes the status the error page went out with (500 when it
                                  //   could not be served); otherwise 404 whatever went out
    bool logs_other_methods;      // a method nothing answers is logged with 200, nothing sent; otherwise dropped
    bool keep_alive;              // the answers of the resumable protocol keep the connection
};

// One request per connection, closed after its answer.
inline constexpr DispatchRules kPlainDispatch{
    .post_target_slash = false,
    .read_theme_body = read_plain_theme_body,
    .announce_pages = true,
    .logs_error_page_status = false,
    .logs_other_methods = false,
    .keep_alive = false,
};

// Requests one after the other on a kept connection.
inline constexpr DispatchRules kSecureDispatch{
    .post_target_slash = true,
    .read_theme_body = read_secure_theme_body,
    .announce_pages = false,
    .logs_error_page_status = true,
    .logs_other_methods = true,
    .keep_alive = true,
};

struct RequestExchange {
    ClientChannel& channel;
    HttpRequest& request;  // the open-folder command's target becomes "/index", as logged
    const HeaderTable& headers;
    std::uint32_t peer = 0;  // the client's address, network byte order
    Theme& theme;            // taken from the cookie, or from the theme change
};

struct DispatchOutcome {
    int status = -1;  // the status to log; -1: no line, and the connection ends
    std::int64_t bytes_sent = 0;
    bool body_read = false;        // a handler took the request's body (or what of it came)
    bool ends_connection = false;  // bytes of the request may still wait: the connection ends after the line
    bool quit = false;             // the quit command: its page went out, and the caller ends the program
};

// The Host value is exactly the served address's dotted text: no port, no name.
bool host_matches(const HeaderTable& headers, std::string_view address_text);

// Answers the request, once the Host check and the access gate have let it through.
DispatchOutcome dispatch_request(const RequestExchange& exchange, const DispatchRules& rules);

}  // namespace bw
