/*
 * Tells whether the key a certificate names can be loaded and matches its public key. Failures
 * give 0, and OpenSSL's error queue is emptied after the attempt so later calls read no stale
 * error.
 */
#include <openssl/err.h>
#include <openssl/x509.h>

#include "platform/certstore.h"
#include "platform/posix/certstore_posix.h"

namespace bw {

int cert_has_usable_key(const CertContext* certificate) {
    if (certificate == nullptr || certificate->certificate == nullptr || certificate->key_name[0] == '\0') return 0;
    int error = 0;
    EVP_PKEY* key = certstore_load_key(certificate->key_name.data(), &error);
    if (key == nullptr) {
        ERR_clear_error();
        return 0;
    }
    const int matches = X509_check_private_key(certificate->certificate, key);
    EVP_PKEY_free(key);
    ERR_clear_error();
    return matches == 1 ? 1 : 0;
}

}  // namespace bw
