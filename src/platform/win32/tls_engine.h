#pragma once
// The TLS engine of the Windows backend: Schannel through the security
// package interface (SSPI), over bytes in memory. Shared by its files: the
// shapes of the handles behind tls.h, the request flags, and the table of
// the package's calls that the engine goes through, which a test may point
// at a stand-in.

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <windows.h>
#include <security.h>
// SCH_CREDENTIALS is declared only with the blacklists, which need UNICODE_STRING.
#ifndef SCHANNEL_USE_BLACKLISTS
#define SCHANNEL_USE_BLACKLISTS
#endif
#include <subauth.h>
#include <schannel.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/tls.h"

namespace bw {

struct TlsCredentials {
    CredHandle handle{};
};

// Flights and the close-notify wait here until the caller takes them. The
// server's flights are the largest: hello, certificate and finished, a few
// kilobytes with the program's one self-signed certificate.
inline constexpr std::size_t kTlsPendingOutputSize = 32 * 1024;

struct TlsContext {
    CtxtHandle handle{};
    bool has_handle = false;  // set by the first handshake call that made one
    CredHandle* credentials = nullptr;
    bool sizes_known = false;
    SecPkgContext_StreamSizes sizes{};
    bool protocol_known = false;  // the protocol version, read when first needed
    DWORD protocol = 0;
    std::array<std::uint8_t, kTlsPendingOutputSize> output{};
    std::size_t output_begin = 0;  // bytes still to take: output[begin, end)
    std::size_t output_end = 0;
};

// Every AcceptSecurityContext call, in the handshake and at its close: replay
// detection, encryption, flights allocated by the package, alerts on errors,
// and a byte stream rather than datagrams (together 0x18114). No client
// certificate is asked for.
inline constexpr unsigned long kAcceptFlags =
    ASC_REQ_REPLAY_DETECT | ASC_REQ_CONFIDENTIALITY | ASC_REQ_ALLOCATE_MEMORY | ASC_REQ_EXTENDED_ERROR | ASC_REQ_STREAM;

// The package calls of the credentials and of a session.
struct SspiCalls {
    decltype(&::AcquireCredentialsHandleW) acquire_credentials_handle;
    decltype(&::FreeCredentialsHandle) free_credentials_handle;
    decltype(&::AcceptSecurityContext) accept_security_context;
    decltype(&::DecryptMessage) decrypt_message;
    decltype(&::EncryptMessage) encrypt_message;
    decltype(&::QueryContextAttributesW) query_context_attributes;
    decltype(&::ApplyControlToken) apply_control_token;
    decltype(&::FreeContextBuffer) free_context_buffer;
    decltype(&::DeleteSecurityContext) delete_security_context;
};

// The package's own functions unless a test has put others in.
SspiCalls& sspi_calls();
SspiCalls windows_sspi_calls();

// Releases every buffer of the set that the package allocated, after
// appending the bytes of its token buffers to the context's output when
// keep is set. False when the output has no room for them (they are then
// dropped).
bool take_output_tokens(TlsContext& context, SecBufferDesc& tokens, bool keep);

// The first buffer of that type in the set, or nullptr.
SecBuffer* find_buffer(SecBufferDesc& set, unsigned long type);

// What one handshake call made of a token: the package's status, whether the
// flights it made were kept in the context's output, and how many bytes at
// the token's end it left untaken (SECBUFFER_EXTRA).
struct HandshakeCall {
    SECURITY_STATUS status = SEC_E_OK;
    bool output_kept = true;
    std::size_t left = 0;
};

// Runs AcceptSecurityContext once on count bytes (none at the close), in a
// token buffer and an empty one behind it, the shape every handshake call
// has. A context without a handle yet is started (first call). The flights
// are kept when keep_always is set or the handshake goes on; the alert of a
// failed one stays unsent: a stranger on the port learns nothing from it.
HandshakeCall call_handshake(TlsContext& context, const std::uint8_t* bytes, std::size_t count, bool keep_always);

// Reads the record sizes of an established context once. The query's status.
SECURITY_STATUS load_stream_sizes(TlsContext& context);

// The Windows build number (19045 for Windows 10 22H2), 0 when unknown.
DWORD windows_build_number();
// tls_acquire_credentials for a Windows of that build: TLS 1.3 is offered
// only where Schannel serves it fully.
int acquire_credentials_for_build(const CertContext* certificate, DWORD build, TlsCredentials** credentials);

}  // namespace bw
