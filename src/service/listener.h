#pragma once
// The listening sockets of both services and the accept routine.

#include <cstdint>

#include "console/screen_cursor.h"
#include "platform/net.h"

namespace bw {

Socket create_listen_socket(ScreenCursor& cursor);
void bind_plain_listener(ScreenCursor& cursor, Socket socket, std::uint32_t address);
// Port 443, backlog 100: bound at start-up with the plain one, while the
// process may still hold the right to, and handed to the secure service.
void bind_secure_listener(ScreenCursor& cursor, Socket socket, std::uint32_t address);
// Waits for one connection; fills the peer's dotted address.
Socket accept_client(ScreenCursor& cursor, Socket listener, char (&client_address)[16]);

}  // namespace bw
