#pragma once
// The listening sockets of both services and the accept routine.

#include <cstdint>

#include "console/screen_cursor.h"
#include "platform/net.h"

namespace bw {

Socket create_listen_socket(ScreenCursor& cursor);
void bind_plain_listener(ScreenCursor& cursor, Socket socket, std::uint32_t address);
// Waits for one connection; fills the peer's dotted address.
Socket accept_client(Socket listener, char (&client_address)[16]);

}  // namespace bw
