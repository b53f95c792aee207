#include "tls/secure_service.h"

#include "app/shutdown_state.h"

namespace bw {

// The secure service is being built on its own branch; until it lands the
// thread ends at once and only the plain service runs.
void secure_service_thread(SecureServiceParams*) {}

// Interim form: with no secure service there is never a session to shut down.
[[gnu::weak]] void shutdown_current_tls_session() {}

}  // namespace bw
