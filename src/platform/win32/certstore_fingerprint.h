#pragma once
// The certificate fingerprint of the Windows backend: SHA-256 over the DER
// encoding a certificate context holds (pbCertEncoded, cbCertEncoded).

#include <array>
#include <cstddef>
#include <cstdint>

namespace bw {

// 0, or kErrorInternal when the system's hash provider fails (the digest zeroed).
int encoded_certificate_sha256(const std::uint8_t* der, std::size_t length, std::array<std::uint8_t, 32>& digest);

}  // namespace bw
