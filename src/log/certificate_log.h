#pragma once
// The secure log's line for a certificate made anew.

namespace bw {

// Appends "<timestamp> -- Create certificate or replace existing one" to
// the secure service's access log.
void log_certificate_creation();

}  // namespace bw
