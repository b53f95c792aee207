#pragma once
// The drawing of a QR symbol: function patterns, format and version bits at
// level M, the zigzag placement of codewords and the eight data masks.

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/qr_code.h"

namespace bw {

struct QrCanvas {
    QrCode code;
    // 1 where a module belongs to a function pattern (finders, separators,
    // timing, alignment, format and version areas, the dark module): never
    // data, never masked.
    std::array<std::uint8_t, kQrMaxSize * kQrMaxSize> function{};
};

// An empty symbol of the version with every function pattern drawn; the
// format area is reserved and filled by qr_draw_format.
void qr_start_canvas(QrCanvas& canvas, int version);

// The 15 format bits (level M and the mask) in both copies.
void qr_draw_format(QrCanvas& canvas, int mask);

// Places the codewords' bits, most significant first, in the zigzag order
// over the modules that are not function modules; the remainder bits stay light.
void qr_place_codewords(QrCanvas& canvas, const std::uint8_t* codewords, std::size_t count);

// Inverts the data modules that the mask pattern selects; applying the same
// mask twice gives back the unmasked symbol.
void qr_apply_mask(QrCanvas& canvas, int mask);

}  // namespace bw
