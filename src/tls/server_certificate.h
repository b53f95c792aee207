#pragma once
// The secure service's certificate and credentials, provisioned once at the
// start of its thread.

#include <cstdint>

#include "platform/certstore.h"
#include "platform/clock.h"
#include "platform/tls.h"

namespace bw {

struct ServerCertificate {
    CertContext* certificate = nullptr;  // never absent after a successful provisioning
    KeyProvider* provider = nullptr;     // present only when the certificate was made in this run
    PersistedKey* key = nullptr;         // likewise
};

inline constexpr char kCertificateStoreName[] = "MY";
inline constexpr char kCertificateName[] = "brindleway_localhost";
inline constexpr char kCertificateSubject[] = "CN=brindleway_localhost";
inline constexpr char kPersistedKeyName[] = "brindleway_key";

// Takes the program's certificate from the user's store "MY": the first whose
// subject renders as "brindleway_localhost". When there is none, or it has
// fewer than 30 days left, or it does not name the address (network byte
// order), a new key and a certificate valid from a day back are made and
// stored; note_creation is called before, for the secure access log's line.
// Returns 0; or -1 when a step failed: its message was shown at the console
// cursor and the fatal wait has ended.
int provision_certificate(std::uint32_t address, ServerCertificate& result, void (*note_creation)());

// The server credentials for the certificate. Returns 0; or -1 when they
// cannot be had: the certificate is released, message 37 shown and the fatal
// wait has ended.
int acquire_server_credentials(ServerCertificate& certificate, TlsCredentials** credentials);

void release_server_certificate(ServerCertificate& certificate);

// The end of a certificate's validity: the same time one calendar year later,
// 28 February for a start on 29 February.
CivilTime certificate_end(const CivilTime& start);

}  // namespace bw
