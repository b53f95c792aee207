// The certificate store and key storage are not there yet on this platform:
// every step that would open or make something says so with
// kErrorNotSupported, and the secure service shows the step that failed
// while the plain service goes on.
#include <cstring>

#include "platform/certstore.h"
#include "platform/errors.h"

namespace bw {

int cert_store_open(const char*, CertStore** store) {
    *store = nullptr;
    return kErrorNotSupported;
}

void cert_store_close(CertStore*) {}

CertContext* cert_store_next(CertStore*, CertContext*) { return nullptr; }

int cert_store_add(CertStore*, const CertContext*) { return kErrorNotSupported; }

void cert_subject_text(const CertContext*, char* out, std::size_t capacity) {
    if (capacity > 0) out[0] = '\0';
}

std::int64_t cert_not_after(const CertContext*) { return 0; }

int cert_names_ip_address(const CertContext*, std::uint32_t) { return 0; }

int cert_has_usable_key(const CertContext*) { return 0; }

void cert_free(CertContext*) {}

int key_provider_open(KeyProvider** provider) {
    *provider = nullptr;
    return kErrorNotSupported;
}

void key_provider_free(KeyProvider*) {}

int key_create_persisted(KeyProvider*, const char*, PersistedKey** key) {
    *key = nullptr;
    return kErrorNotSupported;
}

int key_finalize(PersistedKey*) { return kErrorNotSupported; }

void key_free(PersistedKey*) {}

int cert_encode_name(const char*, EncodedBlob& name) {
    name = EncodedBlob{};
    return kErrorNotSupported;
}

int cert_encode_ip_alt_name(std::uint32_t, EncodedBlob& value) {
    value = EncodedBlob{};
    return kErrorNotSupported;
}

int cert_encode_server_auth_usage(EncodedBlob& value) {
    value = EncodedBlob{};
    return kErrorNotSupported;
}

int cert_create_self_signed(const PersistedKey*, const EncodedBlob&, const CivilTime&, const CivilTime&,
                            const CertExtension*, int, CertContext** certificate) {
    *certificate = nullptr;
    return kErrorNotSupported;
}

}  // namespace bw
