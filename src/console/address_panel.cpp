/*
 * Turns an IPv4 address into URLs and paints them on the console, as a QR symbol or as plain text
 * above a certificate fingerprint. qr_placement is plain arithmetic on the symbol's size, so the
 * place drawn at and the place returned to the caller are computed separately yet agree. Drawings
 * take ConsoleLockGuard first and ConsoleStateKeeper second: destruction runs in reverse, so
 * position and attribute are put back while the lock is still held.
 */
#include "console/address_panel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "console/messages.h"
#include "platform/console.h"
#include "platform/net.h"

namespace bw {

namespace {

constexpr int kWidestQuiet = 4;
constexpr int kNarrowestQuiet = 2;
constexpr std::uint16_t kQrAttribute = 0x000F;          // bright white on black
constexpr std::uint16_t kSecureAddressAttribute = 0x800F;  // as the printed URL
constexpr std::uint16_t kFingerprintAttribute = 0x0007;
constexpr std::uint16_t kCaptionAttribute = 0x0007;
constexpr int kPairStride = 3;  // "AB:"

// Puts the write position and attribute back when the drawing ends.
class ConsoleStateKeeper {
public:
    ConsoleStateKeeper() : attribute_(console_attribute()) { console_position(&column_, &row_); }
    ~ConsoleStateKeeper() {
        console_set_attribute(attribute_);
        console_set_position(column_, row_);
    }
    // A copy would restore the same saved state a second time, over whatever was written in
    // between.
    ConsoleStateKeeper(const ConsoleStateKeeper&) = delete;
    ConsoleStateKeeper& operator=(const ConsoleStateKeeper&) = delete;

private:
    std::uint16_t attribute_;
    std::int16_t column_ = 0;
    std::int16_t row_ = 0;
};

ConsolePosition at(int column, int row) {
    return ConsolePosition{static_cast<std::int16_t>(column), static_cast<std::int16_t>(row)};
}

// Light: the quiet zone and the symbol's light modules.
bool light(const QrCode& code, const QrPlacement& place, int x, int y) {
    // An odd width leaves the lower half of the last cell row at y == width; it counts as dark, so
    // that row is drawn with upper half blocks.
    if (x < 0 || y < 0 || x >= place.width || y >= place.width) return false;
    // In the quiet zone the shifted coordinates lie outside the symbol, so the zone is light only
    // as long as qr_module answers 0 there.
    return qr_module(code, x - place.quiet, y - place.quiet) == 0;
}

const char* half_blocks(bool upper, bool lower) {
    if (upper && lower) return "\u2588";  // █
    if (upper) return "\u2580";           // ▀
    if (lower) return "\u2584";           // ▄
    return " ";
}

}  // namespace

QrPlacement qr_placement(int size) {
    // Size 25 fits at once: quiet 4 gives width 33, height 17, column 86. Size 29 is too tall with
    // quiet 4 (19 rows) and 3 (18 rows), and fits with 2. Size 33 needs 19 rows even with 2, so it
    // gets no place.
    for (int quiet = kWidestQuiet; quiet >= kNarrowestQuiet; --quiet) {
        QrPlacement place;
        place.quiet = quiet;
        place.width = size + 2 * quiet;
        place.height = (place.width + 1) / 2;
        place.column = kPanelLastColumn + 1 - place.width;
        place.row = kPanelFirstRow;
        // place.row + place.height is the caption's row, hence the comparison with the last row
        // itself.
        if (place.column >= kQrFirstColumn && place.row + place.height <= kPanelLastRow) return place;
    }
    return QrPlacement{};
}

void draw_qr_code(const QrCode& code) {
    const QrPlacement place = qr_placement(code.size);
    if (place.height == 0) return;
    ConsoleLockGuard guard;
    ConsoleStateKeeper keeper;
    console_set_attribute(kQrAttribute);
    for (int cell_row = 0; cell_row < place.height; ++cell_row) {
        // Three bytes at most a cell.
        std::array<char, 3 * (kPanelLastColumn - kPanelFirstColumn + 1) + 1> line{};
        std::size_t length = 0;
        for (int x = 0; x < place.width; ++x) {
            // Cell row r shows module rows 2r and 2r + 1. The column check in qr_placement keeps
            // width to 37 cells, at most 111 bytes of the line.
            const char* glyph = half_blocks(light(code, place, x, 2 * cell_row), light(code, place, x, 2 * cell_row + 1));
            const std::size_t glyph_length = std::strlen(glyph);
            std::memcpy(line.data() + length, glyph, glyph_length);
            length += glyph_length;
        }
        console_set_position(static_cast<std::int16_t>(place.column), static_cast<std::int16_t>(place.row + cell_row));
        console_write(line.data(), length);
    }
    // Centred under the symbol, and inside the panel however narrow the symbol.
    constexpr int kCaptionWidth = static_cast<int>(sizeof kQrCaption) - 1;
    // With width 33 at column 86 the 28-character caption starts at 86 + 5 / 2 = 88; the limit of
    // 91 keeps its end at the panel's last column.
    const int caption_column = std::min(place.column + (place.width - kCaptionWidth) / 2,
                                        kPanelLastColumn + 1 - kCaptionWidth);
    console_set_attribute(kCaptionAttribute);
    write_text_at(at(caption_column, place.row + place.height), kQrCaption);
}

QrPlacement draw_address_qr(std::uint32_t address) {
    char dotted[16] = {};
    net_address_text(address, dotted);
    char url[32] = {};
    std::snprintf(url, sizeof url, "http://%s/", dotted);
    QrCode code;
    if (qr_encode(url, code) != 0) return QrPlacement{};
    draw_qr_code(code);
    return qr_placement(code.size);
}

QrPlacement show_access_code(std::uint32_t address, const char* code, int code_row) {
    char dotted[16] = {};
    net_address_text(address, dotted);
    char url[48] = {};
    // The fixed parts and a 15-character address take 29 characters, which leaves room for a code
    // of 18; snprintf would cut a longer one.
    std::snprintf(url, sizeof url, "http://%s/?code=%s", dotted, code);
    QrCode qr;
    if (qr_encode(url, qr) != 0) return QrPlacement{};
    ConsoleLockGuard guard;
    ConsoleStateKeeper keeper;
    // draw_qr_code takes the console lock again on this thread, so the lock has to allow nesting.
    // The outer guard keeps the symbol and the printed code together.
    draw_qr_code(qr);
    print_message_at(at(kAccessCodeColumn, code_row), kMsgAccessCode, code);
    return qr_placement(qr.size);
}

void show_secure_address(std::uint32_t address, const char* fingerprint) {
    char dotted[16] = {};
    net_address_text(address, dotted);
    char url[32] = {};
    std::snprintf(url, sizeof url, "https://%s/", dotted);

    ConsoleLockGuard guard;
    ConsoleStateKeeper keeper;
    console_set_attribute(kSecureAddressAttribute);
    write_text_at(at(kSecureTextColumn, kSecureAddressRow), url);
    console_set_attribute(kFingerprintAttribute);
    for (int line = 0; line < 2; ++line) {
        write_text_at(at(kSecureTextColumn, kFingerprintHeadingRow + line), kFingerprintHeading[line]);
    }
    const std::size_t length = std::strlen(fingerprint);
    constexpr std::size_t kRowStride = kFingerprintPairsPerRow * kPairStride;
    int row = kFingerprintRow;
    // A fingerprint of 32 pairs has 95 characters: rows start at 0, 24, 48 and 72 and fill screen
    // rows 10 to 13. Longer text stops at the panel's last row.
    for (std::size_t start = 0; start < length && row <= kPanelLastRow; start += kRowStride, ++row) {
        // A row ends with its last pair; the ":" after it is left out.
        std::array<char, kRowStride> piece{};
        // At most 23 of the 24 bytes are copied, so the zero that ends the text stays in place.
        const std::size_t count = length - start < kRowStride - 1 ? length - start : kRowStride - 1;
        std::memcpy(piece.data(), fingerprint + start, count);
        write_text_at(at(kSecureTextColumn, row), piece.data());
    }
}

}  // namespace bw
