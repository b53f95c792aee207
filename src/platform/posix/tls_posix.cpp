// The TLS engine on POSIX: OpenSSL reads received records straight from the
// caller's buffer through a BIO that borrows them, and writes what it sends
// into a memory BIO. Records are handed to OpenSSL one whole record at a
// time, so whatever follows the record that completes the handshake, or the
// record being decrypted, stays with the caller untouched.

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>

#include "platform/certstore.h"
#include "platform/errors.h"
#include "platform/posix/certstore_posix.h"
#include "platform/tls.h"

namespace bw {

struct TlsCredentials {
    SSL_CTX* context = nullptr;
};

// The record OpenSSL reads next: bytes of the caller's that it copies once,
// into its own record buffer, instead of a copy into a memory BIO first.
struct BorrowedBytes {
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
};

struct TlsContext {
    SSL* connection = nullptr;
    BIO* received = nullptr;  // owned by connection
    BIO* to_send = nullptr;   // owned by connection
    BorrowedBytes record;
};

namespace {

// An empty borrowed record means "wait for more", never "the peer has gone".
int borrowed_read(BIO* bio, char* out, int capacity) {
    auto* record = static_cast<BorrowedBytes*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (record == nullptr || record->length == 0) {
        BIO_set_retry_read(bio);
        return -1;
    }
    const std::size_t count = capacity < 0 ? 0 : std::min(record->length, static_cast<std::size_t>(capacity));
    std::memcpy(out, record->bytes, count);
    record->bytes += count;
    record->length -= count;
    return static_cast<int>(count);
}

long borrowed_ctrl(BIO* bio, int command, long, void*) {
    const auto* record = static_cast<const BorrowedBytes*>(BIO_get_data(bio));
    switch (command) {
    case BIO_CTRL_PENDING: return record == nullptr ? 0 : static_cast<long>(record->length);
    case BIO_CTRL_FLUSH: return 1;
    default: return 0;
    }
}

int borrowed_create(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* borrowed_method() {
    // Made once for the process; the thread-safe static covers both services.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "borrowed record");
        if (made != nullptr) {
            BIO_meth_set_read(made, borrowed_read);
            BIO_meth_set_ctrl(made, borrowed_ctrl);
            BIO_meth_set_create(made, borrowed_create);
        }
        return made;
    }();
    return method;
}

struct RecordSpan {
    std::uint32_t status = kTlsOk;  // kTlsOk: size bytes make one whole record
    std::size_t size = 0;
    std::size_t missing = 0;
};

// Content types change_cipher_spec (20) to heartbeat (24); every TLS version
// has 3 as its major number.
RecordSpan first_record(const std::uint8_t* bytes, std::size_t length) {
    RecordSpan span;
    if (length >= 1 && (bytes[0] < 20 || bytes[0] > 24)) {
        span.status = kTlsIllegalMessage;
        return span;
    }
    if (length >= 2 && bytes[1] != 3) {
        span.status = kTlsIllegalMessage;
        return span;
    }
    if (length < kTlsRecordHeaderSize) {
        span.status = kTlsIncompleteMessage;
        span.missing = kTlsRecordHeaderSize - length;
        return span;
    }
    const std::size_t data = (static_cast<std::size_t>(bytes[3]) << 8) | bytes[4];
    if (data > kTlsMaxRecordData + kTlsMaxRecordExpansion) {
        span.status = kTlsIllegalMessage;
        return span;
    }
    span.size = kTlsRecordHeaderSize + data;
    if (length < span.size) {
        span.status = kTlsIncompleteMessage;
        span.missing = span.size - length;
    }
    return span;
}

// The one place where OpenSSL's verdicts become the security-package
// statuses that the console shows. fallback names the failure of the
// operation at hand when OpenSSL gives no reason that says more.
std::uint32_t tls_status_from_openssl(int ssl_error, unsigned long error, std::uint32_t fallback) {
    switch (ssl_error) {
    case SSL_ERROR_NONE: return kTlsOk;
    case SSL_ERROR_ZERO_RETURN: return kTlsContextExpired;
    case SSL_ERROR_WANT_READ: return kTlsIncompleteMessage;
    case SSL_ERROR_WANT_WRITE: return kTlsInternalError;
    case SSL_ERROR_SYSCALL: return kTlsInternalError;
    case SSL_ERROR_SSL: break;
    default: return kTlsInternalError;
    }
    switch (ERR_GET_REASON(error)) {
    case ERR_R_MALLOC_FAILURE: return kTlsOutOfMemory;
    case SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC: return kTlsDecryptFailure;
    case SSL_R_DECRYPTION_FAILED: return kTlsDecryptFailure;
    case SSL_R_NO_SHARED_CIPHER: return kTlsAlgorithmMismatch;
    case SSL_R_NO_SHARED_GROUPS: return kTlsAlgorithmMismatch;
    case SSL_R_UNSUPPORTED_PROTOCOL: return kTlsUnsupportedFunction;
    case SSL_R_NO_PROTOCOLS_AVAILABLE: return kTlsUnsupportedFunction;
    case SSL_R_WRONG_VERSION_NUMBER: return kTlsIllegalMessage;
    case SSL_R_UNEXPECTED_MESSAGE: return kTlsIllegalMessage;
    case SSL_R_UNEXPECTED_RECORD: return kTlsIllegalMessage;
    case SSL_R_RECORD_LENGTH_MISMATCH: return kTlsIllegalMessage;
    case SSL_R_ENCRYPTED_LENGTH_TOO_LONG: return kTlsIllegalMessage;
    case SSL_R_DATA_LENGTH_TOO_LONG: return kTlsIllegalMessage;
    case SSL_R_PACKET_LENGTH_TOO_LONG: return kTlsIllegalMessage;
    case SSL_R_BAD_LENGTH: return kTlsIllegalMessage;
    case SSL_R_NO_RENEGOTIATION: return kTlsRenegotiate;
    case SSL_R_UNSAFE_LEGACY_RENEGOTIATION_DISABLED: return kTlsRenegotiate;
    default: return fallback;
    }
}

std::uint32_t failed(TlsContext* context, int result, std::uint32_t fallback) {
    const int ssl_error = SSL_get_error(context->connection, result);
    const std::uint32_t status = tls_status_from_openssl(ssl_error, ERR_peek_error(), fallback);
    ERR_clear_error();
    return status;
}

TlsContext* new_context(TlsCredentials* credentials) {
    const BIO_METHOD* method = borrowed_method();
    SSL* connection = SSL_new(credentials->context);
    BIO* received = method == nullptr ? nullptr : BIO_new(method);
    BIO* to_send = BIO_new(BIO_s_mem());
    if (connection == nullptr || received == nullptr || to_send == nullptr) {
        SSL_free(connection);
        BIO_free(received);
        BIO_free(to_send);
        return nullptr;
    }
    BIO_set_mem_eof_return(to_send, -1);
    SSL_set_bio(connection, received, to_send);
    SSL_set_accept_state(connection);
    auto* context = new TlsContext;
    context->connection = connection;
    context->received = received;
    context->to_send = to_send;
    BIO_set_data(received, &context->record);
    return context;
}

// OpenSSL reads whole records, so each is used up by the call that follows;
// the view is dropped afterwards all the same, never to point at stale bytes.
void lend_record(TlsContext* context, const std::uint8_t* bytes, std::size_t count) {
    context->record.bytes = bytes;
    context->record.length = count;
}

void end_loan(TlsContext* context) { context->record = BorrowedBytes{}; }

constexpr const char* kTls12Ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20";

}  // namespace

int tls_acquire_credentials(const CertContext* certificate, TlsCredentials** credentials) {
    *credentials = nullptr;
    ERR_clear_error();
    if (certificate == nullptr || certificate->certificate == nullptr) {
        return kErrorInvalidParameter;
    }
    if (certificate->key_name[0] == '\0') {
        return kErrorNotFound;
    }
    int error = kErrorNone;
    EVP_PKEY* key = certstore_load_key(certificate->key_name.data(), &error);
    if (key == nullptr) {
        return error;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    int result = context == nullptr ? error_from_openssl() : kErrorNone;
    if (result == kErrorNone && (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
                                 SSL_CTX_use_certificate(context, certificate->certificate) != 1 ||
                                 SSL_CTX_use_PrivateKey(context, key) != 1 || SSL_CTX_check_private_key(context) != 1)) {
        result = error_from_openssl();
    }
    EVP_PKEY_free(key);
    if (result != kErrorNone) {
        SSL_CTX_free(context);
        return result;
    }
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    // TLS 1.2 gets forward secrecy and AEAD ciphers only: the CBC suites carry
    // padding-oracle timing flaws. TLS 1.3's own list is left as it is.
    if (SSL_CTX_set_cipher_list(context, kTls12Ciphers) != 1) {
        result = error_from_openssl();
        SSL_CTX_free(context);
        return result;
    }
    auto* made = new TlsCredentials;
    made->context = context;
    *credentials = made;
    return kErrorNone;
}

void tls_release_credentials(TlsCredentials* credentials) {
    if (credentials == nullptr) {
        return;
    }
    SSL_CTX_free(credentials->context);
    delete credentials;
}

std::uint32_t tls_accept_step(TlsCredentials* credentials, TlsContext** context, const std::uint8_t* input,
                              std::size_t length, std::size_t* consumed) {
    *consumed = 0;
    ERR_clear_error();
    if (*context == nullptr) {
        *context = new_context(credentials);
        if (*context == nullptr) {
            ERR_clear_error();
            return kTlsOutOfMemory;
        }
    }
    TlsContext* session = *context;
    std::size_t offset = 0;
    for (;;) {
        const RecordSpan span = first_record(input + offset, length - offset);
        if (span.status == kTlsIllegalMessage) {
            return kTlsIllegalMessage;
        }
        if (span.status != kTlsOk) {
            break;
        }
        lend_record(session, input + offset, span.size);
        offset += span.size;
        *consumed = offset;
        const int result = SSL_do_handshake(session->connection);
        end_loan(session);
        if (result == 1) {
            return kTlsOk;
        }
        if (SSL_get_error(session->connection, result) != SSL_ERROR_WANT_READ) {
            return failed(session, result, kTlsIllegalMessage);
        }
    }
    return BIO_ctrl_pending(session->to_send) > 0 ? kTlsContinueNeeded : kTlsIncompleteMessage;
}

std::size_t tls_take_output(TlsContext* context, std::uint8_t* out, std::size_t capacity) {
    if (context == nullptr || capacity == 0) {
        return 0;
    }
    const int count = BIO_read(context->to_send, out, static_cast<int>(capacity));
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

TlsDecryptResult tls_decrypt(TlsContext* context, std::uint8_t* buffer, std::size_t length, std::uint8_t* out) {
    TlsDecryptResult result;
    ERR_clear_error();
    const RecordSpan span = first_record(buffer, length);
    if (span.status != kTlsOk) {
        result.status = span.status;
        result.missing = span.missing;
        return result;
    }
    lend_record(context, buffer, span.size);
    result.record_length = span.size;
    // OpenSSL takes the whole record into its own buffer before it decrypts,
    // so the plaintext can take the record's place, or land in front of it;
    // it is always shorter than the record.
    const int count = SSL_read(context->connection, out != nullptr ? out : buffer, static_cast<int>(span.size));
    end_loan(context);
    if (count > 0) {
        result.plaintext_length = static_cast<std::size_t>(count);
        return result;
    }
    const int ssl_error = SSL_get_error(context->connection, count);
    if (ssl_error == SSL_ERROR_WANT_READ) {
        return result;  // a record with no application data
    }
    result.status = failed(context, count, kTlsDecryptFailure);
    return result;
}

std::uint32_t tls_encrypt(TlsContext* context, const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                          std::size_t capacity, std::size_t* out_length) {
    *out_length = 0;
    ERR_clear_error();
    if (length > kTlsMaxRecordData || capacity < length + kTlsRecordHeaderSize + kTlsMaxRecordExpansion) {
        return kTlsBufferTooSmall;
    }
    if (length > 0) {
        const int written = SSL_write(context->connection, data, static_cast<int>(length));
        if (written <= 0) {
            return failed(context, written, kTlsEncryptFailure);
        }
    }
    *out_length = tls_take_output(context, out, capacity);
    return kTlsOk;
}

std::uint32_t tls_shutdown_token(TlsContext* context) {
    if (context == nullptr) {
        return kTlsInternalError;
    }
    ERR_clear_error();
    const int result = SSL_shutdown(context->connection);
    if (result < 0) {
        return failed(context, result, kTlsInternalError);
    }
    return kTlsOk;
}

void tls_context_free(TlsContext* context) {
    if (context == nullptr) {
        return;
    }
    SSL_free(context->connection);
    delete context;
}

}  // namespace bw
