#pragma once
// The plain service's listening socket, the accept routine and the quit path.

#include <cstdint>

#include "console/screen_cursor.h"
#include "platform/net.h"

namespace bw {

Socket create_listen_socket(ScreenCursor& cursor);
void bind_plain_listener(ScreenCursor& cursor, Socket socket, std::uint32_t address);
// Waits for one connection; fills the peer's dotted address.
Socket accept_client(ScreenCursor& cursor, Socket listener, char (&client_address)[16]);
// Closes everything the plain quit path closes and ends the process with 0.
[[noreturn]] void plain_quit_cleanup(Socket client);
// The stop paths shared by the close event and the quit command over TLS.
[[noreturn]] void stop_everything(int exit_code);

}  // namespace bw
