#include "console/qr_reed_solomon.h"

#include <array>

namespace bw {

namespace {

// Multiplication in GF(256) modulo 0x11D, by shifting and adding (Russian
// peasant): small enough that no table is needed.
std::uint8_t multiply(std::uint8_t a, std::uint8_t b) {
    unsigned product = 0;
    for (int bit = 7; bit >= 0; --bit) {
        product = (product << 1) ^ ((product >> 7) * 0x11Du);
        product ^= ((b >> bit) & 1u) * a;
    }
    return static_cast<std::uint8_t>(product);
}

// The generator's coefficients, highest power first without its leading 1:
// (x - alpha^0)(x - alpha^1)...(x - alpha^(degree-1)).
std::array<std::uint8_t, kQrMaxEccDegree> generator(int degree) {
    std::array<std::uint8_t, kQrMaxEccDegree> coefficients{};
    coefficients[static_cast<std::size_t>(degree - 1)] = 1;  // the polynomial 1
    std::uint8_t root = 1;
    for (int factor = 0; factor < degree; ++factor) {
        // Multiply by (x - root): shift up one power and add root times the old value.
        for (int i = 0; i < degree; ++i) {
            const auto index = static_cast<std::size_t>(i);
            coefficients[index] = multiply(coefficients[index], root);
            if (i + 1 < degree) coefficients[index] ^= coefficients[index + 1];
        }
        root = multiply(root, 0x02);
    }
    return coefficients;
}

}  // namespace

void qr_reed_solomon(const std::uint8_t* data, std::size_t length, int degree, std::uint8_t* ecc) {
    const auto divisor = generator(degree);
    std::array<std::uint8_t, kQrMaxEccDegree> remainder{};
    const auto count = static_cast<std::size_t>(degree);
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t factor = data[i] ^ remainder[0];
        for (std::size_t j = 0; j + 1 < count; ++j) remainder[j] = remainder[j + 1];
        remainder[count - 1] = 0;
        for (std::size_t j = 0; j < count; ++j) remainder[j] ^= multiply(divisor[j], factor);
    }
    for (std::size_t j = 0; j < count; ++j) ecc[j] = remainder[j];
}

}  // namespace bw
