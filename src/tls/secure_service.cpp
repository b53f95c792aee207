#include "tls/secure_service.h"

namespace bw {

// The secure loop lands once the shared route answers are in; until then the
// thread ends at once and only the plain service runs.
void secure_service_thread(SecureServiceParams*) {}

}  // namespace bw
