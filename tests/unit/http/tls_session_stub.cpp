// The unit tests drive plain channels only; until the TLS subsystem links in,
// these stand in for its record functions (its own definitions win).
#include "transport/client_channel.h"

namespace bw {

__attribute__((weak)) long tls_session_receive(TlsSession&, char*, std::size_t) { return -1; }
__attribute__((weak)) int tls_session_send(TlsSession&, const char*, std::size_t) { return -1; }

}  // namespace bw
