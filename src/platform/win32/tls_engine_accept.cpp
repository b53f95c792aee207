// The server side of the handshake over the bytes received so far. Schannel
// takes the client's records from one token buffer and says, in the buffer
// behind it, how many bytes it left (SECBUFFER_EXTRA) or how many more it
// needs (SECBUFFER_MISSING). Left bytes of a flight are fed again at once,
// since the client waits for the answer to what it already sent; left bytes
// behind the last flight are application data and stay with the caller.
// The first call is made on the client's whole first record only: a hello
// of today's browsers (post-quantum key shares) spans TCP segments, and a
// first call on part of it makes a context Schannel may not carry over.

#include "platform/win32/tls_engine.h"

namespace bw {
namespace {

// A client flight is a handful of records; more rounds than this on one
// receive means the package is not moving on.
constexpr int kAcceptRoundsMax = 32;

struct AcceptRound {
    SECURITY_STATUS status = SEC_E_OK;
    std::size_t taken = 0;  // bytes of the input the package used
};

AcceptRound accept_once(TlsContext& context, const std::uint8_t* bytes, std::size_t count) {
    const bool first = !context.has_handle;
    const HandshakeCall call = call_handshake(context, bytes, count, false);
    AcceptRound round;
    round.status = call.status;
    // An incomplete first flight makes no context: the next call starts afresh.
    if (first && round.status != SEC_E_INCOMPLETE_MESSAGE && SecIsValidHandle(&context.handle)) {
        context.has_handle = true;
    }
    const bool going_on = round.status == SEC_E_OK || round.status == SEC_I_CONTINUE_NEEDED;
    if (going_on && !call.output_kept) {
        round.status = SEC_E_INTERNAL_ERROR;
    }
    if (going_on && call.output_kept) {
        round.taken = count - call.left;
    }
    return round;
}

bool has_output(const TlsContext& context) { return context.output_end > context.output_begin; }

// Whether more bytes are to come before the first call: a handshake record
// not yet whole. Anything else (not TLS, a length no record has) goes to the
// package at once, which refuses it.
bool first_record_incomplete(const std::uint8_t* bytes, std::size_t length) {
    constexpr std::uint8_t kHandshakeRecord = 22;
    if (length == 0) return true;
    if (bytes[0] != kHandshakeRecord) return false;
    if (length < kTlsRecordHeaderSize) return true;
    const std::size_t record = kTlsRecordHeaderSize + ((static_cast<std::size_t>(bytes[3]) << 8) | bytes[4]);
    return record <= kTlsMaxRecordSize && length < record;
}

}  // namespace

std::uint32_t tls_accept_step(TlsCredentials* credentials, TlsContext** context, const std::uint8_t* input,
                              std::size_t length, std::size_t* consumed) {
    *consumed = 0;
    if (credentials == nullptr) {
        return kTlsInternalError;
    }
    if (*context == nullptr) {
        *context = new TlsContext;
        (*context)->credentials = &credentials->handle;
    }
    TlsContext& session = **context;
    if (!session.has_handle && first_record_incomplete(input, length)) {
        return kTlsIncompleteMessage;
    }
    std::size_t offset = 0;
    for (int round = 0; round < kAcceptRoundsMax && offset < length; ++round) {
        const AcceptRound result = accept_once(session, input + offset, length - offset);
        offset += result.taken;
        *consumed = offset;
        if (result.status == SEC_E_OK) {
            // Its status is the encryption's to report, when it first needs the sizes.
            load_stream_sizes(session);
            return kTlsOk;
        }
        if (result.status == SEC_E_INCOMPLETE_MESSAGE) {
            break;
        }
        if (result.status != SEC_I_CONTINUE_NEEDED) {
            return static_cast<std::uint32_t>(result.status);
        }
        if (result.taken == 0 || offset == length) {
            return kTlsContinueNeeded;
        }
    }
    return has_output(session) ? kTlsContinueNeeded : kTlsIncompleteMessage;
}

}  // namespace bw
