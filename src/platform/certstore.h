#pragma once
// The current user's certificate stores and persisted keys, and the making of
// a self-signed certificate. Each step that can fail returns 0 or one of the
// program's error codes (errors.h), so the caller can show which step failed
// and why. Handles are owned by the caller and released with the matching
// free function; a released or null handle may be passed to the frees.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace bw {

struct CertStore;     // an opened store of certificates
struct CertContext;   // one certificate, with the name of its persisted key
struct KeyProvider;   // the user's key storage
struct PersistedKey;  // one named key in it

// A DER encoding the caller keeps in its own memory (a name, an extension value).
struct EncodedBlob {
    std::array<std::uint8_t, 128> bytes{};
    std::size_t length = 0;
};

struct CertExtension {
    const char* oid = nullptr;  // dotted object identifier, e.g. "2.5.29.17"
    bool critical = false;
    const EncodedBlob* value = nullptr;
};

// Opens (creating it when missing) the user's store of that name.
// The system's status behind code, the error a certificate, key or
// credentials call of this thread just returned, where several statuses
// share that code (on Windows SEC_E_NO_CREDENTIALS and NTE_BAD_KEYSET both
// read as 1168); 0 when the code says it all. Shown beside the code.
std::uint32_t crypto_status_behind(int code);

int cert_store_open(const char* name, CertStore** store);
void cert_store_close(CertStore* store);

// The store's certificates one after the other, in the store's own order:
// pass nullptr first, then the previous result, which is released. nullptr
// after the last one. A file the store cannot read as a certificate is skipped.
CertContext* cert_store_next(CertStore* store, CertContext* previous);

// Adds the certificate, replacing one stored under the same subject.
int cert_store_add(CertStore* store, const CertContext* certificate);

// The subject as relative-distinguished-name text: the values of its parts,
// without their types, joined by ", " ("CN=a, O=b" renders as "a, b").
void cert_subject_text(const CertContext* certificate, char* out, std::size_t capacity);
// The end of the validity, in seconds since 1970-01-01 UTC.
std::int64_t cert_not_after(const CertContext* certificate);
// 1 when the subject alternative name holds this IPv4 address (network byte
// order) as an IP-address entry, else 0.
int cert_names_ip_address(const CertContext* certificate, std::uint32_t address);
// 1 when the certificate's persisted key can still be read and belongs to it,
// else 0 (a certificate whose key is gone cannot serve).
int cert_has_usable_key(const CertContext* certificate);
void cert_free(CertContext* certificate);
// The SHA-256 digest of the certificate's DER encoding: the fingerprint that
// certificate viewers show. 0 or an error code (the digest zeroed).
int cert_sha256(const CertContext* certificate, std::array<std::uint8_t, 32>& digest);

int key_provider_open(KeyProvider** provider);
void key_provider_free(KeyProvider* provider);
// Starts an RSA key of the provider's default length under the name; a key
// stored under that name is replaced when the new one is finalised.
int key_create_persisted(KeyProvider* provider, const char* name, PersistedKey** key);
// Generates the key and stores it, readable by the user only.
int key_finalize(PersistedKey* key);
void key_free(PersistedKey* key);

// Encodes an X.500 name such as "CN=brindleway_localhost" into the blob.
int cert_encode_name(const char* x500, EncodedBlob& name);
// The subject-alternative-name value holding one IP-address entry: the four
// bytes of the address (network byte order) in dotted order.
int cert_encode_ip_alt_name(std::uint32_t address, EncodedBlob& value);
// The extended-key-usage value holding server authentication alone.
int cert_encode_server_auth_usage(EncodedBlob& value);

// Makes a certificate signed with its own key (SHA-256), subject and issuer
// the encoded name, valid from start to end (both UTC).
int cert_create_self_signed(const PersistedKey* key, const EncodedBlob& subject, const CivilTime& start,
                            const CivilTime& end, const CertExtension* extensions, int extension_count,
                            CertContext** certificate);

}  // namespace bw
