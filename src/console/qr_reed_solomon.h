#pragma once
// Reed-Solomon error correction over GF(256) as QR codes use it: the field
// polynomial x^8 + x^4 + x^3 + x^2 + 1 and a generator whose roots are
// alpha^0 to alpha^(degree - 1).

#include <cstddef>
#include <cstdint>

namespace bw {

inline constexpr int kQrMaxEccDegree = 30;

// The degree error-correction codewords of a block of data codewords: the
// remainder of data * x^degree divided by the generator. degree is 1 to 30.
void qr_reed_solomon(const std::uint8_t* data, std::size_t length, int degree, std::uint8_t* ecc);

}  // namespace bw
