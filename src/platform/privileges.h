#pragma once
// Serving as the user who started the program. On Linux the ports below 1024
// are root's: a program started through sudo, pkexec or doas binds them first
// and then gives root up for good, so nothing the network reaches runs with
// every right on the machine and everything it writes is the user's.

#include <cstddef>

namespace bw {

// When the process runs as root on behalf of another user (sudo, pkexec or
// doas name that user), becomes that user for good: supplementary groups,
// group, then user; then makes sure root cannot be regained. From then on the
// profile is that user's home from the user database, whatever $HOME says.
// 0 also when there is nothing to give up (not root, or root started it on its
// own behalf, or the platform has no such rights); an error code when the
// change failed, and then the process must not serve.
int drop_to_invoking_user();

// One sentence, after a bind of the services' ports was refused (bind_error),
// telling the user how to be allowed them; a "\n" parts it where it is to go
// on to the next row. out is empty when there is no such advice (another
// reason, or a platform without the right).
void port_right_hint(int bind_error, char* out, std::size_t capacity);

}  // namespace bw
