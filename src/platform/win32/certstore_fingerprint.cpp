// SHA-256 through the system's CNG primitives (BCrypt), which every Windows
// since Vista has; the certificate's own cached hash properties are not
// relied on, since older systems keep only SHA-1 and MD5 ones.
#include <windows.h>
#include <bcrypt.h>

#include "platform/certstore.h"
#include "platform/errors.h"
#include "platform/win32/certstore_fingerprint.h"
#include "platform/win32/certstore_win32.h"

namespace bw {

namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

int encoded_certificate_sha256(const std::uint8_t* der, std::size_t length, std::array<std::uint8_t, 32>& digest) {
    digest.fill(0);
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool done = succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
                succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
                succeeded(BCryptHashData(hash, const_cast<PUCHAR>(der), static_cast<ULONG>(length), 0)) &&
                succeeded(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!done) digest.fill(0);
    return done ? kErrorNone : kErrorInternal;
}

int cert_sha256(const CertContext* certificate, std::array<std::uint8_t, 32>& digest) {
    if (certificate == nullptr || certificate->context == nullptr) {
        digest.fill(0);
        return kErrorInvalidParameter;
    }
    return encoded_certificate_sha256(certificate->context->pbCertEncoded, certificate->context->cbCertEncoded,
                                      digest);
}

}  // namespace bw
