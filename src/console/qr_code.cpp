// From text to symbol: the version that holds it, the data codewords, the
// error-correction blocks interleaved, and the best of the eight masks.
#include "console/qr_code.h"

#include "console/qr_penalty.h"
#include "console/qr_reed_solomon.h"
#include "console/qr_symbol.h"

namespace bw {

namespace {

// Level M, versions 1 to 10 (index 0 unused).
constexpr int kEccPerBlock[kQrMaxVersion + 1] = {0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26};
constexpr int kBlockCount[kQrMaxVersion + 1] = {0, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5};

constexpr int kMaxCodewords = 346;  // all codewords of version 10
constexpr unsigned kByteModeIndicator = 0x4;
constexpr std::uint8_t kPadBytes[2] = {0xEC, 0x11};

// The modules left for codewords once the function patterns are drawn.
int raw_data_modules(int version) {
    int modules = (16 * version + 128) * version + 64;
    if (version >= 2) {
        const int alignments = version / 7 + 2;
        modules -= (25 * alignments - 10) * alignments - 55;
        if (version >= 7) modules -= 36;  // the two version blocks
    }
    return modules;
}

int total_codewords(int version) { return raw_data_modules(version) / 8; }

int data_codewords(int version) {
    return total_codewords(version) - kEccPerBlock[version] * kBlockCount[version];
}

int count_bits(int version) { return version <= 9 ? 8 : 16; }

// Whether the text's segment (mode, count, bytes) fits the version's data codewords.
bool fits(std::size_t length, int version) {
    if (length >= (std::size_t{1} << count_bits(version))) return false;
    const std::size_t bits = 4 + static_cast<std::size_t>(count_bits(version)) + 8 * length;
    return bits <= static_cast<std::size_t>(data_codewords(version)) * 8;
}

struct BitWriter {
    std::array<std::uint8_t, kMaxCodewords> bytes{};
    std::size_t bits = 0;

    void append(unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if ((value >> i) & 1u) bytes[bits / 8] |= static_cast<std::uint8_t>(0x80u >> (bits % 8));
            ++bits;
        }
    }
};

// Mode, count, the bytes, then the terminator and padding up to capacity.
BitWriter data_bits(std::string_view text, int version) {
    BitWriter writer;
    writer.append(kByteModeIndicator, 4);
    writer.append(static_cast<unsigned>(text.size()), count_bits(version));
    for (const char byte : text) writer.append(static_cast<unsigned char>(byte), 8);
    const std::size_t capacity = static_cast<std::size_t>(data_codewords(version)) * 8;
    const std::size_t terminator = capacity - writer.bits < 4 ? capacity - writer.bits : 4;
    writer.append(0, static_cast<int>(terminator));
    writer.append(0, static_cast<int>((8 - writer.bits % 8) % 8));
    for (int pad = 0; writer.bits < capacity; pad ^= 1) writer.append(kPadBytes[pad], 8);
    return writer;
}

// Splits the data into blocks (the later ones one codeword longer when the
// count does not divide evenly), adds each block's error correction, and
// interleaves: the data codewords column by column, then the ECC ones.
std::size_t add_error_correction(const std::uint8_t* data, int version, std::uint8_t* out) {
    const int blocks = kBlockCount[version];
    const int ecc_length = kEccPerBlock[version];
    const int total = total_codewords(version);
    const int short_blocks = blocks - total % blocks;
    const int short_data = total / blocks - ecc_length;

    std::array<std::uint8_t, kMaxCodewords> ecc{};
    int block_start[kQrMaxVersion] = {};
    int start = 0;
    for (int block = 0; block < blocks; ++block) {
        const int length = short_data + (block < short_blocks ? 0 : 1);
        block_start[block] = start;
        qr_reed_solomon(data + start, static_cast<std::size_t>(length), ecc_length,
                        ecc.data() + static_cast<std::size_t>(block * ecc_length));
        start += length;
    }

    std::size_t written = 0;
    for (int i = 0; i <= short_data; ++i) {
        for (int block = 0; block < blocks; ++block) {
            if (i == short_data && block < short_blocks) continue;
            out[written++] = data[block_start[block] + i];
        }
    }
    for (int i = 0; i < ecc_length; ++i) {
        for (int block = 0; block < blocks; ++block) out[written++] = ecc[static_cast<std::size_t>(block * ecc_length + i)];
    }
    return written;
}

// The first mask with the lowest penalty, each scored with its format bits drawn.
int best_mask(QrCanvas& canvas) {
    int best = 0;
    int lowest = 0;
    for (int mask = 0; mask < 8; ++mask) {
        qr_apply_mask(canvas, mask);
        qr_draw_format(canvas, mask);
        const int penalty = qr_penalty(canvas.code);
        if (mask == 0 || penalty < lowest) {
            best = mask;
            lowest = penalty;
        }
        qr_apply_mask(canvas, mask);
    }
    return best;
}

}  // namespace

int qr_encode(std::string_view text, QrCode& code) {
    code = QrCode{};
    int version = 1;
    while (version <= kQrMaxVersion && !fits(text.size(), version)) ++version;
    if (version > kQrMaxVersion) return -1;

    const BitWriter data = data_bits(text, version);
    std::array<std::uint8_t, kMaxCodewords> codewords{};
    const std::size_t count = add_error_correction(data.bytes.data(), version, codewords.data());

    QrCanvas canvas;
    qr_start_canvas(canvas, version);
    qr_place_codewords(canvas, codewords.data(), count);
    const int mask = best_mask(canvas);
    qr_apply_mask(canvas, mask);
    qr_draw_format(canvas, mask);
    canvas.code.mask = mask;
    code = canvas.code;
    return 0;
}

int qr_module(const QrCode& code, int x, int y) {
    if (x < 0 || y < 0 || x >= code.size || y >= code.size) return 0;
    return code.dark[static_cast<std::size_t>(y * code.size + x)];
}

}  // namespace bw
