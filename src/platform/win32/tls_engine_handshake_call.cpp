// One call of the package's handshake function, as the handshake, the
// messages after it and the close make it: the received bytes in a token
// buffer with an empty one behind it, for the package to say how many it
// left; the flights and alerts it makes in buffers of its own, taken into
// the context's output at once.

#include "platform/win32/tls_engine.h"

namespace bw {

HandshakeCall call_handshake(TlsContext& context, const std::uint8_t* bytes, std::size_t count, bool keep_always) {
    // The package reads the token and never writes it.
    SecBuffer input[2] = {
        {static_cast<unsigned long>(count), SECBUFFER_TOKEN, const_cast<std::uint8_t*>(bytes)},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc input_set{SECBUFFER_VERSION, 2, input};
    SecBuffer output[2] = {
        {0, SECBUFFER_TOKEN, nullptr},
        {0, SECBUFFER_ALERT, nullptr},
    };
    SecBufferDesc output_set{SECBUFFER_VERSION, 2, output};
    unsigned long attributes = 0;
    TimeStamp expiry{};

    const bool first = !context.has_handle;
    if (first) {
        SecInvalidateHandle(&context.handle);
    }
    HandshakeCall call;
    call.status = sspi_calls().accept_security_context(context.credentials, first ? nullptr : &context.handle,
                                                       &input_set, kAcceptFlags, 0, &context.handle, &output_set,
                                                       &attributes, &expiry);
    const bool going_on = call.status == SEC_E_OK || call.status == SEC_I_CONTINUE_NEEDED;
    call.output_kept = take_output_tokens(context, output_set, keep_always || going_on);
    const SecBuffer* extra = find_buffer(input_set, SECBUFFER_EXTRA);
    call.left = extra == nullptr ? 0 : (extra->cbBuffer < count ? extra->cbBuffer : count);
    return call;
}

}  // namespace bw
