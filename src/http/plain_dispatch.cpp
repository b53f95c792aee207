// Interim form until the request dispatch lands: each connection is accepted and closed unanswered.
#include "http/plain_dispatch.h"

#include "app/plain_listener.h"

namespace bw {

int handle_plain_connection(ScreenCursor& cursor, std::uint32_t, Socket listener, LogLine&) {
    char client_address[16] = {};
    net_close(accept_client(cursor, listener, client_address));
    return 0;
}

}  // namespace bw
