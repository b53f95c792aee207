/*
 * Hashes a certificate and shows the digest as colon-separated hex beside the address.
 */
#include "tls/certificate_fingerprint.h"

#include "console/address_panel.h"

namespace bw {

FingerprintText fingerprint_text(const CertificateDigest& digest) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // 32 pairs and 31 colons fill 95 of the 96 characters; the zero left last ends the string.
    FingerprintText text{};
    std::size_t next = 0;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        if (i > 0) text[next++] = ':';
        text[next++] = kHex[digest[i] >> 4];
        text[next++] = kHex[digest[i] & 0x0F];
    }
    return text;
}

void show_certificate_fingerprint(std::uint32_t address, const CertContext* certificate) {
    CertificateDigest digest{};
    if (cert_sha256(certificate, digest) != 0) return;
    // The text is a temporary that dies after this call, so its pointer must not be kept.
    show_secure_address(address, fingerprint_text(digest).data());
}

}  // namespace bw
