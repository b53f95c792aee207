#pragma once
// The server side of TLS over memory: the caller moves bytes between the
// socket and the engine, the engine never touches a socket. Statuses carry
// the security-package numbers, so every backend shows the same codes.

#include <cstddef>
#include <cstdint>

namespace bw {

struct CertContext;
struct TlsCredentials;  // the server certificate and key, shared by all sessions
struct TlsContext;      // one session's security context

enum TlsStatus : std::uint32_t {
    kTlsOk = 0x00000000,
    kTlsContinueNeeded = 0x00090312,
    kTlsContextExpired = 0x00090317,   // the peer sent its close-notify alert
    kTlsRenegotiate = 0x00090321,
    kTlsInternalError = 0x80090304,
    kTlsUnsupportedFunction = 0x80090302,
    kTlsOutOfMemory = 0x80090300,
    kTlsIncompleteMessage = 0x80090318,
    kTlsIllegalMessage = 0x80090326,
    kTlsEncryptFailure = 0x80090329,
    kTlsDecryptFailure = 0x80090330,
    kTlsAlgorithmMismatch = 0x80090331,
    kTlsMessageAltered = 0x8009030F,
    kTlsBufferTooSmall = 0x80090321,
};

// Record framing: a 5-byte header, at most 16384 bytes of data, and at most
// 2048 bytes of expansion behind them.
inline constexpr std::size_t kTlsRecordHeaderSize = 5;
inline constexpr std::size_t kTlsMaxRecordData = 16384;
inline constexpr std::size_t kTlsMaxRecordExpansion = 2048;
inline constexpr std::size_t kTlsMaxRecordSize = kTlsRecordHeaderSize + kTlsMaxRecordData + kTlsMaxRecordExpansion;

// Server credentials from a certificate whose key is stored for the user;
// TLS 1.2 and 1.3 with the engine's default cipher suites. 0 or an error code.
int tls_acquire_credentials(const CertContext* certificate, TlsCredentials** credentials);
void tls_release_credentials(TlsCredentials* credentials);

// One step of the server handshake over the bytes received so far. Creates
// *context on the first call. Takes whole records only, and stops at the one
// that completes the handshake: *consumed tells how many bytes were taken;
// the rest (a partial record, or application data behind the client's last
// flight) stays with the caller. Statuses: kTlsOk (complete), kTlsContinueNeeded
// (a reply is waiting in the output), kTlsIncompleteMessage (more bytes of
// this flight are needed), anything else a failure.
std::uint32_t tls_accept_step(TlsCredentials* credentials, TlsContext** context, const std::uint8_t* input,
                              std::size_t length, std::size_t* consumed);

// Moves up to capacity bytes that the engine wants sent into out; the count,
// 0 when nothing is waiting.
std::size_t tls_take_output(TlsContext* context, std::uint8_t* out, std::size_t capacity);

struct TlsDecryptResult {
    std::uint32_t status = kTlsOk;
    std::size_t plaintext_length = 0;  // kTlsOk: the plaintext's length, at out
    std::size_t record_length = 0;     // kTlsOk: bytes of the record; the rest of the buffer is left over
    std::size_t missing = 0;           // kTlsIncompleteMessage: bytes still needed for the record
};

// Decrypts the first record of the buffer. Its plaintext goes to out, which
// may overlap the record only by starting at or before it (the plaintext is
// shorter than the record, so it never reaches past it); without out, to the
// start of the buffer. A record
// with no application data (a post-handshake message) gives kTlsOk with no
// plaintext and may leave output to send. A close-notify gives
// kTlsContextExpired; a request to renegotiate a TLS 1.2 session,
// kTlsRenegotiate.
TlsDecryptResult tls_decrypt(TlsContext* context, std::uint8_t* buffer, std::size_t length,
                             std::uint8_t* out = nullptr);

// Encrypts data (at most kTlsMaxRecordData bytes) as one record into out,
// which holds at least length + kTlsRecordHeaderSize + kTlsMaxRecordExpansion
// bytes. *out_length is the record's size on the wire.
std::uint32_t tls_encrypt(TlsContext* context, const std::uint8_t* data, std::size_t length, std::uint8_t* out,
                          std::size_t capacity, std::size_t* out_length);

// Prepares the close-notify alert; it is then taken with tls_take_output.
std::uint32_t tls_shutdown_token(TlsContext* context);

void tls_context_free(TlsContext* context);

}  // namespace bw
