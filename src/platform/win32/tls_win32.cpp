// No TLS engine on this platform yet: credentials are refused with
// kErrorNotSupported and every session step with the security package's
// "unsupported function" status, so the secure service shows the step that
// failed while the plain service goes on.
#include "platform/errors.h"
#include "platform/tls.h"

namespace bw {

int tls_acquire_credentials(const CertContext*, TlsCredentials** credentials) {
    *credentials = nullptr;
    return kErrorNotSupported;
}

void tls_release_credentials(TlsCredentials*) {}

std::uint32_t tls_accept_step(TlsCredentials*, TlsContext** context, const std::uint8_t*, std::size_t,
                              std::size_t* consumed) {
    *context = nullptr;
    *consumed = 0;
    return kTlsUnsupportedFunction;
}

std::size_t tls_take_output(TlsContext*, std::uint8_t*, std::size_t) { return 0; }

TlsDecryptResult tls_decrypt(TlsContext*, std::uint8_t*, std::size_t) {
    TlsDecryptResult result;
    result.status = kTlsUnsupportedFunction;
    return result;
}

std::uint32_t tls_encrypt(TlsContext*, const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t,
                          std::size_t* out_length) {
    *out_length = 0;
    return kTlsUnsupportedFunction;
}

std::uint32_t tls_shutdown_token(TlsContext*) { return kTlsUnsupportedFunction; }

void tls_context_free(TlsContext*) {}

}  // namespace bw
