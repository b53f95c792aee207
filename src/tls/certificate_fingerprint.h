#pragma once
// The certificate's fingerprint as the visitor can check it: SHA-256 over the
// certificate, shown on the console with the HTTPS address.

#include <array>
#include <cstdint>

#include "platform/certstore.h"

namespace bw {

using CertificateDigest = std::array<std::uint8_t, 32>;
// 32 pairs of upper-case hex digits joined by ":", and a zero.
using FingerprintText = std::array<char, 32 * 3>;

// "AB:CD:...", as browsers' certificate viewers show a fingerprint.
FingerprintText fingerprint_text(const CertificateDigest& digest);

// Shows "https://" + the address + "/" and the certificate's fingerprint in
// the header. Nothing is shown when the fingerprint cannot be had.
void show_certificate_fingerprint(std::uint32_t address, const CertContext* certificate);

}  // namespace bw
