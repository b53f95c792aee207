// Interim form until the secure service lands: the thread ends at once and there is never a session.
#include "tls/secure_service.h"

#include "app/shutdown_state.h"

namespace bw {

void secure_service_thread(SecureServiceParams*) {}

[[gnu::weak]] void shutdown_current_tls_session() {}

}  // namespace bw
