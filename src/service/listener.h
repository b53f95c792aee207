#pragma once
// The listening sockets of both services and the accept routine.

#include <cstdint>

#include "console/screen_cursor.h"
#include "platform/net.h"

namespace bw {

Socket create_listen_socket(ScreenCursor& cursor);
void bind_plain_listener(ScreenCursor& cursor, Socket socket, std::uint32_t address);
// Waits for one connection; fills the peer's address (network byte order).
// A failing accept (no descriptors left) is shown and retried after a pause.
Socket accept_client(Socket listener, std::uint32_t& peer);

}  // namespace bw
