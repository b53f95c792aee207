/*
 * Computes a certificate's SHA-256 digest through OpenSSL. The output is zeroed at the start and
 * again when hashing fails, so an error never leaves a partial digest behind.
 */
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/certstore.h"
#include "platform/errors.h"
#include "platform/posix/certstore_posix.h"

namespace bw {

int cert_sha256(const CertContext* certificate, std::array<std::uint8_t, 32>& digest) {
    digest.fill(0);
    if (certificate == nullptr || certificate->certificate == nullptr) return kErrorInvalidParameter;
    unsigned length = 0;
    if (X509_digest(certificate->certificate, EVP_sha256(), digest.data(), &length) != 1 || length != digest.size()) {
        digest.fill(0);
        return error_from_openssl();
    }
    return kErrorNone;
}

}  // namespace bw
