#include "tls/secure_service.h"

namespace bw {

// The secure service is being built on its own branch; until it lands the
// thread ends at once and only the plain service runs.
void secure_service_thread(SecureServiceParams*) {}

}  // namespace bw
