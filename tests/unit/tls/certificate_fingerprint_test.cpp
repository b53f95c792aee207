// The fingerprint of a known certificate, as `openssl x509 -fingerprint
// -sha256` gives it, and its place on the console.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "console/address_panel.h"
#include "platform/certstore.h"
#include "platform/console.h"
#include "tls/certificate_fingerprint.h"
#include "tls/tls_test_peer.h"

namespace bw {
namespace {

// Belongs together with kKnownFingerprint: the fingerprint is a hash over the whole certificate,
// so changing either constant means changing the other.
constexpr char kKnownCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBpzCCAU2gAwIBAgIUDc2/H8Qh+ORsMuMc5P3vWe/zpBAwCgYIKoZIzj0EAwIw\n"
    "HzEdMBsGA1UEAwwUYnJpbmRsZXdheV9sb2NhbGhvc3QwHhcNMjYxMjE1MDgzOTEy\n"
    "WhcNMzYxMjEyMDgzOTEyWjAfMR0wGwYDVQQDDBRicmluZGxld2F5X2xvY2FsaG9z\n"
    "dDBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABDJ+Xm6gKQnR/YztQKhuO9dR2u9V\n"
    "Jrm44yjZ4tnsCr1m+D5EOgwsnd32Ehidfx5CnJ61N6uoyKIhTQij0CZloG6jZzBl\n"
    "MB0GA1UdDgQWBBTovp11NEUtzuBo/ndG9VB3naOO2TAfBgNVHSMEGDAWgBTovp11\n"
    "NEUtzuBo/ndG9VB3naOO2TAPBgNVHRMBAf8EBTADAQH/MBIGA1UdEQEB/wQIMAaH\n"
    "BMCoARcwCgYIKoZIzj0EAwIDSAAwRQIhALy5EP7W8oWPE5JItKBBWtI6t09/P3z4\n"
    "DNvPa4oE+eYlAiBBqhbTad0+3t7TSzzMSdzkHPYDST3M9HMRRUABp3Ty6A==\n"
    "-----END CERTIFICATE-----\n";
// openssl x509 -noout -fingerprint -sha256 of the certificate above.
constexpr char kKnownFingerprint[] =
    "45:5B:0D:1D:21:64:1E:0B:96:5C:4E:0B:D2:FE:84:9A:67:2D:7F:A4:7C:B8:01:BF:26:BF:59:7D:86:F5:9B:E4";

// The known certificate, read back through the user's store.
CertContext* known_certificate(const test::TempHome& home) {
    CertStore* store = nullptr;
    // An ofstream creates no folders, so .brindleway/MY has to exist before the file is written.
    // The store is therefore opened once before the write, and again after it to find the new
    // file.
    EXPECT_EQ(cert_store_open("MY", &store), 0);
    cert_store_close(store);
    std::ofstream(home.path() + "/.brindleway/MY/known.pem") << kKnownCertificate;
    EXPECT_EQ(cert_store_open("MY", &store), 0);
    // The certificate is used after its store is closed; the caller ends its life with cert_free.
    CertContext* certificate = cert_store_next(store, nullptr);
    cert_store_close(store);
    return certificate;
}

TEST(CertificateFingerprint, KnownCertificateGivesOpensslsFingerprintOnTheConsole) {
    test::TempHome home;
    CertContext* certificate = known_certificate(home);
    ASSERT_NE(certificate, nullptr);
    CertificateDigest digest{};
    ASSERT_EQ(cert_sha256(certificate, digest), 0);
    EXPECT_STREQ(fingerprint_text(digest).data(), kKnownFingerprint);

    console_open_offscreen();
    show_certificate_fingerprint(test::address_of(192, 168, 1, 23), certificate);
    // 22 characters are the 21 of the address and one blank, which shows that nothing follows the
    // slash directly.
    EXPECT_EQ(test::screen_row(kSecureAddressRow).substr(kSecureTextColumn, 22), "https://192.168.1.23/ ");
    std::string shown;
    // The 32 hex pairs fill four rows of eight. A row is 8 * 2 digits and 7 colons, 23 characters,
    // and the 24th must be blank: the colon that would join two rows is not shown.
    for (int row = kFingerprintRow; row < kFingerprintRow + 4; ++row) {
        shown += test::screen_row(row).substr(kSecureTextColumn, 24);
    }
    EXPECT_EQ(shown, "45:5B:0D:1D:21:64:1E:0B 96:5C:4E:0B:D2:FE:84:9A 67:2D:7F:A4:7C:B8:01:BF 26:BF:59:7D:86:F5:9B:E4 ");
    cert_free(certificate);
}

TEST(CertificateFingerprint, TextIsUpperCaseHexPairsJoinedByColons) {
    CertificateDigest digest{};
    // Even places get a low digit of 0 and odd ones F, with the high digit rising every second
    // byte: i = 2 gives 10, i = 3 gives 1F, i = 31 gives FF. The first two bytes, 00 and 0F, check
    // that leading zeros are kept.
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i / 2 * 0x10 + (i % 2 ? 0x0F : 0));
    EXPECT_STREQ(fingerprint_text(digest).data(),
                 "00:0F:10:1F:20:2F:30:3F:40:4F:50:5F:60:6F:70:7F:80:8F:90:9F:A0:AF:B0:BF:C0:CF:D0:DF:E0:EF:F0:FF");
}

TEST(CertificateFingerprint, NoCertificateShowsNothing) {
    console_open_offscreen();
    show_certificate_fingerprint(test::address_of(10, 0, 0, 1), nullptr);
    // The whole screen is compared, so the address must stay away too, not just the fingerprint.
    for (int row = 0; row < kConsoleRows; ++row) EXPECT_EQ(test::screen_row(row), std::string(kConsoleColumns, ' '));
}

}  // namespace
}  // namespace bw
