// The program's QR encoder against a reference encoder, module for module:
// the same version, mask and modules for the addresses the program shows and
// for texts filling every version from 1 to 10. The reference encoder is a
// library of the Linux build only.
#include <gtest/gtest.h>
#include <qrcodegen/qrcodegen.hpp>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "console/qr_code.h"

namespace bw {
namespace {

// Byte capacity at level M of versions 1 to 10.
constexpr int kCapacity[] = {14, 26, 42, 62, 84, 106, 122, 152, 180, 213};

// The settings have to match the program's encoder or the codes could not be equal. One byte
// segment keeps digits out of the denser numeric mode, versions run from 1 to 10, and mask -1 lets
// the library choose by penalty score. The final false keeps level M even where a higher level
// would fit the same version.
qrcodegen::QrCode reference(const std::string& text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(bytes)},
                                             qrcodegen::QrCode::Ecc::MEDIUM, 1, 10, -1, false);
}

// The text as a message can show it: bytes outside printable ASCII as \xNN.
std::string shown(const std::string& text) {
    std::string result;
    for (const char c : text) {
        // A plain char may be negative for bytes from 0x80 up; unsigned, both halves index the
        // digits correctly, so 0xE9 is shown as \xe9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            result += c;
        } else {
            static const char kHex[] = "0123456789abcdef";
            result += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
        }
    }
    return result;
}

// Compares everything; returns the mask, or -1 when they differ.
int expect_same_as_reference(const std::string& text) {
    QrCode code;
    EXPECT_EQ(qr_encode(text, code), 0) << shown(text);
    // The library throws when a text does not fit version 10, so callers stay within 213 bytes.
    const qrcodegen::QrCode want = reference(text);
    EXPECT_EQ(code.version, want.getVersion()) << shown(text);
    EXPECT_EQ(code.size, want.getSize()) << shown(text);
    EXPECT_EQ(code.mask, want.getMask()) << shown(text);
    // Differences are counted and reported once, since a check on every module could print
    // thousands of lines for one wrong mask.
    int differing = 0;
    for (int y = 0; y < want.getSize(); ++y) {
        for (int x = 0; x < want.getSize(); ++x) {
            if (qr_module(code, x, y) != (want.getModule(x, y) ? 1 : 0)) ++differing;
        }
    }
    EXPECT_EQ(differing, 0) << "modules differ for \"" << shown(text) << "\" (length " << text.size() << ")";
    return differing == 0 ? code.mask : -1;
}

// The same seed gives the same bytes on every platform, because the standard fixes the output of
// mt19937 and no distribution is involved. The bytes cover the full range, zero included.
std::string filler(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(random() & 0xFF);
    return text;
}

TEST(QrCode, AddressUrlsOfEveryLengthMatchTheReference) {
    const char* addresses[] = {"1.1.1.1",         "10.1.1.1",        "10.10.1.1",      "10.10.10.1",
                               "10.10.10.10",     "100.10.10.10",    "100.100.10.10",  "100.100.100.10",
                               "100.100.100.100", "192.168.1.23",    "10.77.1.2",      "255.255.255.255",
                               "172.16.254.3",    "0.0.0.0",         "127.0.0.1",      "192.168.178.100"};
    for (const char* address : addresses) {
        for (const char* scheme : {"http://", "https://"}) {
            const std::string url = std::string(scheme) + address + "/";
            expect_same_as_reference(url);
            QrCode code;
            qr_encode(url, code);
            EXPECT_EQ(code.version, 2) << url << ": every address URL fits version 2 at level M";
        }
    }
}

TEST(QrCode, TextsFillingEachVersionMatchTheReference) {
    for (int version = 1; version <= 10; ++version) {
        const auto capacity = static_cast<std::size_t>(kCapacity[version - 1]);
        for (std::size_t length : {capacity - 1, capacity, capacity + 1}) {
            // One byte beyond version 10 fits no version in the range; the last test covers that
            // refusal.
            if (length > 213) continue;
            const std::string text = filler(length, static_cast<unsigned>(version * 1000 + length));
            expect_same_as_reference(text);
            QrCode code;
            qr_encode(text, code);
            // For version 2 the lengths are 25, 26 and 27: the first two stay in version 2 and the
            // third moves up to version 3.
            EXPECT_EQ(code.version, length <= capacity ? version : version + 1) << "length " << length;
        }
    }
}

TEST(QrCode, ManyTextsMatchTheReferenceAndUseEveryMask) {
    std::set<int> masks;
    for (unsigned seed = 0; seed < 300; ++seed) {
        std::mt19937 random(seed);
        // Lengths run from 0 to 213, from the empty text to a full version 10.
        const std::size_t length = random() % 214;
        masks.insert(expect_same_as_reference(filler(length, seed)));
    }
    // The seeds are fixed, so the set of masks reached is the same on each run.
    for (int mask = 0; mask < 8; ++mask) EXPECT_TRUE(masks.count(mask)) << "no text chose mask " << mask;
    EXPECT_FALSE(masks.count(-1));
}

TEST(QrCode, EmptyTextIsVersionOneAndTooLongATextIsRefused) {
    expect_same_as_reference("");
    QrCode code;
    // A leftover version shows that a refusal resets the code and does not merely leave it alone.
    code.version = 7;
    EXPECT_EQ(qr_encode(std::string(214, 'a'), code), -1);
    EXPECT_EQ(code.version, 0);
    EXPECT_EQ(code.size, 0);
    EXPECT_EQ(qr_module(code, 0, 0), 0);
}

}  // namespace
}  // namespace bw
