#include "console/qr_symbol.h"

#include <algorithm>
#include <cstdlib>

namespace bw {

namespace {

// The centre rows and columns of the alignment patterns, versions 1 to 10.
// Version 1 has none; every other version pairs each listed value with each.
constexpr int kAlignmentCentres[kQrMaxVersion + 1][3] = {
    {0, 0, 0},   {0, 0, 0},   {6, 18, 0},  {6, 22, 0},  {6, 26, 0},  {6, 30, 0},
    {6, 34, 0},  {6, 22, 38}, {6, 24, 42}, {6, 26, 46}, {6, 28, 50},
};

// Level M's two format bits are 00.
constexpr int kLevelMBits = 0;

std::size_t index_of(const QrCanvas& canvas, int x, int y) {
    return static_cast<std::size_t>(y * canvas.code.size + x);
}

bool inside(const QrCanvas& canvas, int x, int y) {
    return x >= 0 && y >= 0 && x < canvas.code.size && y < canvas.code.size;
}

void set_function(QrCanvas& canvas, int x, int y, bool dark) {
    const std::size_t index = index_of(canvas, x, y);
    canvas.code.dark[index] = dark ? 1 : 0;
    canvas.function[index] = 1;
}

bool bit(long value, int number) { return ((value >> number) & 1) != 0; }

// A finder pattern with its light separator: rings at distance 0 and 1 and 3
// dark, 2 light, 4 (the separator) light, cut at the symbol's edge.
void draw_finder(QrCanvas& canvas, int centre_x, int centre_y) {
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            const int ring = std::max(std::abs(dx), std::abs(dy));
            const int x = centre_x + dx;
            const int y = centre_y + dy;
            if (inside(canvas, x, y)) set_function(canvas, x, y, ring != 2 && ring != 4);
        }
    }
}

void draw_alignment(QrCanvas& canvas, int centre_x, int centre_y) {
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            set_function(canvas, centre_x + dx, centre_y + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
        }
    }
}

// Every pair of listed centres except the three that fall on the finders.
void draw_alignments(QrCanvas& canvas, int version) {
    const int* centres = kAlignmentCentres[version];
    int count = 0;
    while (count < 3 && centres[count] != 0) ++count;
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            const bool on_finder = (i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0);
            if (!on_finder) draw_alignment(canvas, centres[i], centres[j]);
        }
    }
}

// The version number and its 12 BCH check bits (generator 0x1F25), in the
// two 6 x 3 blocks beside the top-right and bottom-left finders.
void draw_version(QrCanvas& canvas, int version) {
    long check = version;
    for (int i = 0; i < 12; ++i) check = (check << 1) ^ ((check >> 11) * 0x1F25);
    const long bits = static_cast<long>(version) << 12 | check;
    const int size = canvas.code.size;
    for (int i = 0; i < 18; ++i) {
        const int across = size - 11 + i % 3;
        const int along = i / 3;
        set_function(canvas, across, along, bit(bits, i));
        set_function(canvas, along, across, bit(bits, i));
    }
}

bool mask_selects(int mask, int x, int y) {
    switch (mask) {
        case 0: return (x + y) % 2 == 0;
        case 1: return y % 2 == 0;
        case 2: return x % 3 == 0;
        case 3: return (x + y) % 3 == 0;
        case 4: return (x / 3 + y / 2) % 2 == 0;
        case 5: return x * y % 2 + x * y % 3 == 0;
        case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
        default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
    }
}

}  // namespace

void qr_start_canvas(QrCanvas& canvas, int version) {
    canvas = QrCanvas{};
    canvas.code.version = version;
    canvas.code.size = 17 + 4 * version;
    const int size = canvas.code.size;
    for (int i = 0; i < size; ++i) {
        set_function(canvas, 6, i, i % 2 == 0);
        set_function(canvas, i, 6, i % 2 == 0);
    }
    draw_finder(canvas, 3, 3);
    draw_finder(canvas, size - 4, 3);
    draw_finder(canvas, 3, size - 4);
    draw_alignments(canvas, version);
    qr_draw_format(canvas, 0);
    if (version >= 7) draw_version(canvas, version);
}

void qr_draw_format(QrCanvas& canvas, int mask) {
    const int data = kLevelMBits << 3 | mask;
    long check = data;
    for (int i = 0; i < 10; ++i) check = (check << 1) ^ ((check >> 9) * 0x537);
    const long bits = (static_cast<long>(data) << 10 | check) ^ 0x5412;
    const int size = canvas.code.size;

    // Around the top-left finder: down column 8 (skipping the timing row),
    // then left along row 8 (skipping the timing column).
    for (int i = 0; i <= 5; ++i) set_function(canvas, 8, i, bit(bits, i));
    set_function(canvas, 8, 7, bit(bits, 6));
    set_function(canvas, 8, 8, bit(bits, 7));
    set_function(canvas, 7, 8, bit(bits, 8));
    for (int i = 9; i < 15; ++i) set_function(canvas, 14 - i, 8, bit(bits, i));

    // The second copy: along row 8 under the top-right finder, then down
    // column 8 beside the bottom-left one.
    for (int i = 0; i < 8; ++i) set_function(canvas, size - 1 - i, 8, bit(bits, i));
    for (int i = 8; i < 15; ++i) set_function(canvas, 8, size - 15 + i, bit(bits, i));
    set_function(canvas, 8, size - 8, true);  // the dark module, always dark
}

void qr_place_codewords(QrCanvas& canvas, const std::uint8_t* codewords, std::size_t count) {
    const int size = canvas.code.size;
    const std::size_t total_bits = count * 8;
    std::size_t next = 0;
    // Pairs of columns from the right edge leftwards, upwards and downwards in
    // turn; the vertical timing column is stepped over.
    for (int right = size - 1; right >= 1; right -= 2) {
        if (right == 6) right = 5;
        const bool upward = ((right + 1) & 2) == 0;
        for (int step = 0; step < size; ++step) {
            const int y = upward ? size - 1 - step : step;
            for (int x = right; x >= right - 1; --x) {
                const std::size_t index = index_of(canvas, x, y);
                if (canvas.function[index] != 0) continue;
                const bool dark = next < total_bits && ((codewords[next / 8] >> (7 - next % 8)) & 1) != 0;
                canvas.code.dark[index] = dark ? 1 : 0;
                ++next;
            }
        }
    }
}

void qr_apply_mask(QrCanvas& canvas, int mask) {
    const int size = canvas.code.size;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::size_t index = index_of(canvas, x, y);
            if (canvas.function[index] == 0 && mask_selects(mask, x, y)) canvas.code.dark[index] ^= 1;
        }
    }
}

}  // namespace bw
