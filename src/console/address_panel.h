#pragma once
// The ways in for a phone, in the header's free space right of the address
// block: a QR code of the printed URL and, once the secure service has its
// certificate, the HTTPS address with the certificate's fingerprint. Each
// drawing holds the console lock and leaves the console's write position and
// attribute as it found them, so the prints around it are not disturbed.

#include <cstdint>

#include "console/qr_code.h"

namespace bw {

// The panel's bounds: right of the longest header line (message 11 or 12
// with a 15-character address ends at column 54), above the earliest frame
// top (row 19), and no further right than the frame's right edge.
inline constexpr int kPanelFirstColumn = 56;
inline constexpr int kPanelLastColumn = 118;
inline constexpr int kPanelFirstRow = 1;
inline constexpr int kPanelLastRow = 18;

// The HTTPS address and the fingerprint below it, under a heading that says
// what it is, left in the panel; the QR code takes the right, never nearer
// than one blank column, with a line under it that says what to do with it.
inline constexpr int kSecureTextColumn = 57;
inline constexpr int kSecureTextWidth = 24;  // "https://255.255.255.255/"
inline constexpr int kSecureAddressRow = 6;
inline constexpr int kFingerprintHeadingRow = 8;
inline constexpr char kFingerprintHeading[2][kSecureTextWidth] = {"Certificate SHA-256", "fingerprint:"};
inline constexpr int kFingerprintRow = 10;
inline constexpr char kQrCaption[] = "Scan with the phone's camera";
inline constexpr int kFingerprintPairsPerRow = 8;
inline constexpr int kQrFirstColumn = kSecureTextColumn + kSecureTextWidth + 1;

struct QrPlacement {
    int column = 0;  // the left edge of the quiet zone
    int row = 0;
    int quiet = 0;   // light modules around the symbol on every side
    int width = 0;   // cells across: the symbol and both quiet zones
    int height = 0;  // rows, two module rows to a cell; 0 when nothing fits
};

// Where a symbol of size modules a side goes: against the panel's right edge
// from its first row, with the widest quiet zone of 4 down to 2 modules that
// fits between kQrFirstColumn and the panel's last row but one (the caption's).
QrPlacement qr_placement(int size);

// Draws the symbol light on dark with half blocks, one cell holding two
// module rows, and the caption centred on the row below; nothing when it
// does not fit.
void draw_qr_code(const QrCode& code);

// The QR code of "http://" + the dotted address + "/", the URL the header
// prints; returns where it went (height 0: nowhere).
QrPlacement draw_address_qr(std::uint32_t address);

// With an access code: the QR code of "http://" + the dotted address +
// "/?code=" + the code, and the code on the row given, under the address to
// open, where it stays clear of the record of arrivals. Drawn again whole
// when the code changes.
inline constexpr int kAccessCodeColumn = 7;
QrPlacement show_access_code(std::uint32_t address, const char* code, int code_row);

// "https://" + the dotted address + "/" and, two rows below, the heading and
// the fingerprint text (hex pairs joined by ":") split after every eighth pair.
void show_secure_address(std::uint32_t address, const char* fingerprint);

}  // namespace bw
