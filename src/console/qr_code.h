#pragma once
// QR codes of short texts, made by the program itself: byte mode, error
// correction level M, the smallest of versions 1 to 10 that holds the text,
// and the mask with the lowest penalty. Text in, module matrix out; nothing
// else is touched.

#include <array>
#include <cstdint>
#include <string_view>

namespace bw {

inline constexpr int kQrMaxVersion = 10;
inline constexpr int kQrMaxSize = 17 + 4 * kQrMaxVersion;  // modules per side of version 10

struct QrCode {
    int version = 0;  // 1 to 10; 0 until a text is encoded
    int size = 0;     // modules per side: 17 + 4 * version
    int mask = 0;     // 0 to 7
    std::array<std::uint8_t, kQrMaxSize * kQrMaxSize> dark{};  // row by row, size modules a row; 1 = dark
};

// Encodes the text's bytes as they are. Returns 0, or -1 when the text does
// not fit version 10 at level M (more than 213 bytes); the code is then empty.
int qr_encode(std::string_view text, QrCode& code);

// 1 for a dark module at column x, row y; 0 for a light one or one outside
// the symbol.
int qr_module(const QrCode& code, int x, int y);

}  // namespace bw
