#pragma once
// The listening sockets of both services and the accept routine.

#include <cstdint>

#include "console/screen_cursor.h"
#include "platform/net.h"

namespace bw {

Socket create_listen_socket(ScreenCursor& cursor);
void bind_plain_listener(ScreenCursor& cursor, Socket socket, std::uint32_t address);
// Port 443, backlog 100: bound at start-up with the plain one, while the
// process may still hold the right to, and handed to the secure service,
// which shows a failure itself: the plain service goes on without it.
// 0, or the error code.
int bind_secure_listener(Socket socket, std::uint32_t address);
// "Cannot bind socket error: N" one row below the cursor, and below it what
// a user without the right to the port can do.
void show_bind_failure(ScreenCursor& cursor, int error);
// The plain service's listening socket, recorded by bind_plain_listener
// (whether the bind worked or not) for the stop paths; kInvalidSocket once
// closed.
Socket plain_listener_socket();
// Takes the recorded plain listener out and closes it: two stop paths
// running at once never close it twice.
void close_plain_listener();
// Waits for one connection; fills the peer's address (network byte order).
// A failing accept (no descriptors left) is shown and retried after a pause.
Socket accept_client(Socket listener, std::uint32_t& peer);

}  // namespace bw
