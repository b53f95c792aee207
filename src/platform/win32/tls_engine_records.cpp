// Application data: one record decrypted in place, its plaintext moved to
// where the caller wants it (the front of its buffer unless told); one buffer
// of plaintext encrypted into as many records as the session's largest
// message allows, each laid out as header, data and trailer in the caller's
// memory.

#include <cstring>

#include "platform/win32/tls_engine.h"

namespace bw {
namespace {

bool is_established(const TlsContext* context) {
    return context != nullptr && context->has_handle;
}

// What the record header says is still to come, for a package that reports
// incomplete data without a count.
std::size_t missing_from_header(const std::uint8_t* bytes, std::size_t length) {
    if (length < kTlsRecordHeaderSize) {
        return kTlsRecordHeaderSize - length;
    }
    const std::size_t record = kTlsRecordHeaderSize + ((static_cast<std::size_t>(bytes[3]) << 8) | bytes[4]);
    return record > length ? record - length : 1;
}

bool lies_within(const SecBuffer& data, const std::uint8_t* start, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data.pvBuffer);
    return bytes >= start && bytes <= start + length &&
           data.cbBuffer <= static_cast<std::size_t>(start + length - bytes);
}

// TLS 1.3 carries its post-handshake messages (a key update, a ticket) in
// protected records; renegotiation, which Schannel reports the same way, is
// TLS 1.2's alone.
bool runs_tls13(TlsContext& context) {
    if (!context.protocol_known) {
        SecPkgContext_ConnectionInfo info{};
        if (sspi_calls().query_context_attributes(&context.handle, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
            return false;
        }
        context.protocol = info.dwProtocol;
        context.protocol_known = true;
    }
    return (context.protocol & SP_PROT_TLS1_3) != 0;
}

// Schannel hands the post-handshake message back (SECBUFFER_EXTRA) for the
// handshake call to take; its answer, if any, waits in the output. The bytes
// that call leaves are the records behind the message, still protected.
TlsDecryptResult take_post_handshake_message(TlsContext& context, SecBufferDesc& decrypted, std::uint8_t* buffer,
                                             std::size_t length) {
    TlsDecryptResult result;
    const SecBuffer* message = find_buffer(decrypted, SECBUFFER_EXTRA);
    if (message == nullptr || message->cbBuffer == 0 || !lies_within(*message, buffer, length)) {
        result.status = kTlsInternalError;
        return result;
    }
    auto* message_bytes = static_cast<std::uint8_t*>(message->pvBuffer);
    const std::size_t message_length = message->cbBuffer;
    const HandshakeCall call = call_handshake(context, message_bytes, message_length, false);
    const bool going_on = call.status == SEC_E_OK || call.status == SEC_I_CONTINUE_NEEDED;
    if (!call.output_kept || !going_on) {
        result.status = going_on ? kTlsInternalError : static_cast<std::uint32_t>(call.status);
        return result;
    }
    const std::size_t left_count = call.left;
    const std::uint8_t* rest = message_bytes + message_length - left_count;
    if (rest == buffer) {
        result.status = kTlsInternalError;  // nothing taken: the caller would come back to the same bytes
        return result;
    }
    result.record_length = static_cast<std::size_t>(rest - buffer);
    return result;
}

}  // namespace

SECURITY_STATUS load_stream_sizes(TlsContext& context) {
    if (context.sizes_known) {
        return SEC_E_OK;
    }
    SecPkgContext_StreamSizes sizes{};
    const SECURITY_STATUS status =
        sspi_calls().query_context_attributes(&context.handle, SECPKG_ATTR_STREAM_SIZES, &sizes);
    if (status != SEC_E_OK) {
        return status;
    }
    if (sizes.cbMaximumMessage == 0) {
        return SEC_E_INTERNAL_ERROR;
    }
    context.sizes = sizes;
    context.sizes_known = true;
    return SEC_E_OK;
}

TlsDecryptResult tls_decrypt(TlsContext* context, std::uint8_t* buffer, std::size_t length, std::uint8_t* out) {
    TlsDecryptResult result;
    if (!is_established(context)) {
        result.status = kTlsInternalError;
        return result;
    }
    if (length == 0) {
        result.status = kTlsIncompleteMessage;
        result.missing = kTlsRecordHeaderSize;
        return result;
    }
    SecBuffer buffers[4] = {
        {static_cast<unsigned long>(length), SECBUFFER_DATA, buffer},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc set{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = sspi_calls().decrypt_message(&context->handle, &set, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
        const SecBuffer* missing = find_buffer(set, SECBUFFER_MISSING);
        result.status = kTlsIncompleteMessage;
        result.missing =
            missing != nullptr && missing->cbBuffer > 0 ? missing->cbBuffer : missing_from_header(buffer, length);
        return result;
    }
    if (status == SEC_I_RENEGOTIATE && runs_tls13(*context)) {
        return take_post_handshake_message(*context, set, buffer, length);
    }
    if (status != SEC_E_OK) {
        // Close-notify (SEC_I_CONTEXT_EXPIRED) and a TLS 1.2 renegotiation
        // (SEC_I_RENEGOTIATE) among them: the caller ends the session.
        result.status = static_cast<std::uint32_t>(status);
        return result;
    }
    const SecBuffer* extra = find_buffer(set, SECBUFFER_EXTRA);
    const std::size_t left = extra == nullptr ? 0 : (extra->cbBuffer < length ? extra->cbBuffer : length);
    result.record_length = length - left;
    const SecBuffer* data = find_buffer(set, SECBUFFER_DATA);
    if (data == nullptr || data->cbBuffer == 0) {
        return result;  // a record without application data
    }
    if (!lies_within(*data, buffer, result.record_length)) {
        result.status = kTlsInternalError;
        result.record_length = 0;
        return result;
    }
    std::memmove(out != nullptr ? out : buffer, data->pvBuffer, data->cbBuffer);
    result.plaintext_length = data->cbBuffer;
    return result;
}

std::uint32_t tls_encrypt(TlsContext* context, const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                          std::size_t capacity, std::size_t* out_length) {
    *out_length = 0;
    if (!is_established(context)) {
        return kTlsInternalError;
    }
    if (length > kTlsMaxRecordData) {
        return kTlsBufferTooSmall;
    }
    const SECURITY_STATUS sizes_status = load_stream_sizes(*context);
    if (sizes_status != SEC_E_OK) {
        return static_cast<std::uint32_t>(sizes_status);
    }
    const SecPkgContext_StreamSizes& sizes = context->sizes;
    std::size_t written = 0;
    std::size_t done = 0;
    while (done < length) {
        const std::size_t piece = length - done < sizes.cbMaximumMessage ? length - done : sizes.cbMaximumMessage;
        if (capacity - written < sizes.cbHeader + piece + sizes.cbTrailer) {
            return kTlsBufferTooSmall;
        }
        std::uint8_t* record = out + written;
        std::memset(record, 0, sizes.cbHeader + piece + sizes.cbTrailer);
        std::memcpy(record + sizes.cbHeader, data + done, piece);
        SecBuffer buffers[4] = {
            {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record},
            {static_cast<unsigned long>(piece), SECBUFFER_DATA, record + sizes.cbHeader},
            {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record + sizes.cbHeader + piece},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc set{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = sspi_calls().encrypt_message(&context->handle, 0, &set, 0);
        if (status != SEC_E_OK) {
            return static_cast<std::uint32_t>(status);
        }
        // The package may use less of the trailer than it asked for; the
        // record is the three parts as they lie, one behind the other.
        const std::size_t used = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
        if (used > sizes.cbHeader + piece + sizes.cbTrailer) {
            return kTlsInternalError;
        }
        written += used;
        done += piece;
    }
    *out_length = written;
    return kTlsOk;
}

}  // namespace bw
