// The end of a session: Schannel makes the close-notify alert once the
// context has been told to shut down and is then run once more, as a
// handshake step whose token holds nothing received (a token buffer and an
// empty one, the shape every later handshake call has). The alert is made
// when that call answers OK or CONTEXT_EXPIRED with a token.

#include "platform/win32/tls_engine.h"

namespace bw {

std::uint32_t tls_shutdown_token(TlsContext* context) {
    if (context == nullptr || !context->has_handle) {
        return kTlsInternalError;
    }
    DWORD shutdown = SCHANNEL_SHUTDOWN;
    SecBuffer control{sizeof shutdown, SECBUFFER_TOKEN, &shutdown};
    SecBufferDesc control_set{SECBUFFER_VERSION, 1, &control};
    SECURITY_STATUS status = sspi_calls().apply_control_token(&context->handle, &control_set);
    if (status != SEC_E_OK) {
        return static_cast<std::uint32_t>(status);
    }
    const std::size_t waiting = context->output_end - context->output_begin;
    const HandshakeCall call = call_handshake(*context, nullptr, 0, true);
    status = call.status;
    const bool kept = call.output_kept;
    if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED) {
        return static_cast<std::uint32_t>(status);
    }
    const bool made = context->output_end - context->output_begin > waiting;
    return kept && made ? kTlsOk : kTlsInternalError;
}

void tls_context_free(TlsContext* context) {
    if (context == nullptr) {
        return;
    }
    if (context->has_handle) {
        sspi_calls().delete_security_context(&context->handle);
    }
    delete context;
}

}  // namespace bw
