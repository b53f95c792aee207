// What the engine has for the client outside of records: the handshake
// flights and the close-notify, which the package hands over in buffers of
// its own. They are copied into the context at once, so every package buffer
// is released by the call that got it, and the caller takes the bytes in
// pieces of whatever size it sends.

#include <cstring>

#include "platform/win32/tls_engine.h"

namespace bw {

SecBuffer* find_buffer(SecBufferDesc& set, unsigned long type) {
    for (unsigned long i = 0; i < set.cBuffers; ++i) {
        if (set.pBuffers[i].BufferType == type) {
            return &set.pBuffers[i];
        }
    }
    return nullptr;
}

bool take_output_tokens(TlsContext& context, SecBufferDesc& tokens, bool keep) {
    bool kept = true;
    for (unsigned long i = 0; i < tokens.cBuffers; ++i) {
        SecBuffer& buffer = tokens.pBuffers[i];
        if (buffer.pvBuffer == nullptr) {
            continue;
        }
        if (keep && buffer.BufferType == SECBUFFER_TOKEN && buffer.cbBuffer > 0) {
            const std::size_t waiting = context.output_end - context.output_begin;
            if (waiting + buffer.cbBuffer <= context.output.size()) {
                std::memmove(context.output.data(), context.output.data() + context.output_begin, waiting);
                std::memcpy(context.output.data() + waiting, buffer.pvBuffer, buffer.cbBuffer);
                context.output_begin = 0;
                context.output_end = waiting + buffer.cbBuffer;
            } else {
                kept = false;
            }
        }
        sspi_calls().free_context_buffer(buffer.pvBuffer);
        buffer.pvBuffer = nullptr;
        buffer.cbBuffer = 0;
    }
    return kept;
}

std::size_t tls_take_output(TlsContext* context, std::uint8_t* out, std::size_t capacity) {
    if (context == nullptr || out == nullptr) {
        return 0;
    }
    const std::size_t waiting = context->output_end - context->output_begin;
    const std::size_t count = waiting < capacity ? waiting : capacity;
    std::memcpy(out, context->output.data() + context->output_begin, count);
    context->output_begin += count;
    if (context->output_begin == context->output_end) {
        context->output_begin = 0;
        context->output_end = 0;
    }
    return count;
}

}  // namespace bw
