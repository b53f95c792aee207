#pragma once
// TCP over IPv4 and the PC's address table. Sockets block. Results follow the
// socket library: a count, 0 when the peer has closed, -1 on failure (the
// reason then in net_last_error(), as one of the program's codes).

#include <cstddef>
#include <cstdint>

#include "platform/fs.h"

namespace bw {

using Socket = std::intptr_t;
inline constexpr Socket kInvalidSocket = -1;

// Nothing to do on this platform's socket library, but callers still pair them.
int net_startup();
void net_cleanup();

Socket net_tcp_socket();
// address in network byte order; port in host order.
int net_bind(Socket socket, std::uint32_t address, std::uint16_t port);
int net_listen(Socket socket, int backlog);
// Waits for one connection; fills the peer's address (network byte order).
Socket net_accept(Socket listener, std::uint32_t* peer_address);
// Every later receive on the socket fails after this long without data.
int net_set_receive_timeout(Socket socket, unsigned milliseconds);
// Every later send call on the socket that cannot hand its bytes to the
// system within this long (the client does not read) fails; a send that
// handed over only part of its bytes by then returns that part. 0 or -1.
int net_set_send_timeout(Socket socket, unsigned milliseconds);
long net_recv(Socket socket, void* buffer, std::size_t count);
// Waits up to milliseconds until a receive on the socket would not block:
// bytes, the peer's close or an error wait there. 1 then, 0 when the time
// ran out, -1 on failure. Unlike a receive timeout, running out leaves the
// socket as it was (on Windows a receive ended by its timeout leaves the
// socket in an undefined state, with data possibly lost).
int net_wait_readable(Socket socket, unsigned milliseconds);
// Takes what the socket holds already, without waiting: a count, 0 when the
// peer has closed, -1 on failure, kNothingWaiting when a receive would block
// (a close waiting behind no bytes may be reported so too: a wait and a
// receive then find it).
inline constexpr long kNothingWaiting = -2;
long net_recv_waiting(Socket socket, void* buffer, std::size_t count);
// Returns only when count bytes are there, or earlier on close, timeout or failure.
long net_recv_all(Socket socket, void* buffer, std::size_t count);
// Hands all bytes to the system (loops over partial sends); count or -1. A
// send timeout ends it with -1 (kSocketTimedOut), whatever part went out before.
long net_send(Socket socket, const void* bytes, std::size_t count);
// Sends up to count bytes of file from offset straight from the file to the
// socket, without a copy through the program's memory (sendfile on Linux,
// TransmitFile on Windows); the file's own read position is left alone.
// Returns the bytes sent, which may be fewer than count (the caller sends
// the rest with another call), 0 when count is 0 or offset is at or past the
// file's end, or -1 (net_last_error()). The socket's send timeout holds: a
// reader that takes nothing for that long ends the call with the bytes sent
// so far, or with -1 (kSocketTimedOut) when none went out. On Windows each
// call sends at most 1 MiB and the timeout bounds the whole call, so a reader
// slower than 1 MiB per timeout is dropped there. A peer that has gone gives
// -1 (kSocketConnectionReset and the like), never a signal.
long long net_send_file(Socket socket, FileHandle file, std::uint64_t offset, std::size_t count);
void net_close(Socket socket);
// Ends the connection in both directions without releasing the socket: a
// thread blocked in a receive or a send on it returns at once, and the socket
// cannot be reused under that thread's feet before it is closed.
void net_shutdown(Socket socket);
// Closes a connection whose answer has just been sent without letting request
// bytes the program never read turn the close into a reset that could destroy
// the answer in flight: when such bytes wait, the sending side is shut and
// they are drained for a short, bounded while first.
void net_close_after_response(Socket socket);
int net_last_error();

// Dotted decimal text of an address in network byte order (at most 15
// characters and a terminating zero).
void net_address_text(std::uint32_t address, char (&text)[16]);

// The PC's IPv4 address table: addresses of interfaces that are up and
// running, loopback first, then the others in ascending order, in network
// byte order. Returns 0 and the row count, which may exceed capacity (only
// the first capacity rows are filled); or an error code.
int net_address_table(std::uint32_t* rows, int capacity, int* row_count);

}  // namespace bw
