// What a new certificate is made of and what the program reads back from
// one: the encodings of its name and extensions, the certificate that
// cert_create_self_signed makes from them, its end of validity, the address
// check, the key check, and credentials for it.

#include <windows.h>
#include <wincrypt.h>
#include <ncrypt.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "certstore_test_key.h"
#include "platform/certstore.h"
#include "platform/errors.h"
#include "platform/tls.h"

namespace bw {
namespace {

using test::address_of;
using test::kDay;
using test::TestKey;

// Takes certificates from encoded parts to finished context and checks them against fixed bytes,
// CryptoAPI's own decoders and the program's read-back calls. The encoders fill EncodedBlob
// values, CertExtension entries point at those blobs, and cert_create_self_signed joins them with
// a signer into a CertContext that ends in cert_free. Most tests sign with a TestKey, which must
// stay alive while its handle is in use; one makes a persisted CNG key through the program's own
// calls. The helpers before the tests turn blobs, names and times into values that compare
// directly.
std::vector<std::uint8_t> bytes_of(const EncodedBlob& blob) {
    // Only the first length bytes belong to the encoding; whatever lies behind them in the array
    // is left out of the comparison.
    return std::vector<std::uint8_t>(blob.bytes.begin(), blob.bytes.begin() + static_cast<long>(blob.length));
}

// CERT_X500_NAME_STR keeps the attribute keys, so a name reads back as "CN=a, O=b" and not as "a,
// b". The cast drops const only because CERT_NAME_BLOB has no const form; the bytes are just read.
// Text beyond 255 characters would be cut.
std::wstring name_text(const void* bytes, DWORD length) {
    CERT_NAME_BLOB blob{length, static_cast<BYTE*>(const_cast<void*>(bytes))};
    wchar_t text[256] = {};
    CertNameToStrW(X509_ASN_ENCODING, &blob, CERT_X500_NAME_STR, text, 256);
    return text;
}

std::int64_t unix_seconds(const FILETIME& time) {
    // The high half is widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
    const auto ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    // FILETIME counts 100-nanosecond ticks from 1601, so the ticks up to 1970 come off first and
    // ten million ticks make a second. For example, 116444736010000000 gives 1. A fraction of a
    // second is dropped.
    return (ticks - 116444736000000000) / 10000000;
}

// Goes through FILETIME so that expected and actual times end in the same arithmetic. A date that
// does not exist makes SystemTimeToFileTime fail and leaves the zero FILETIME, which reads as
// -11644473600.
std::int64_t unix_seconds(const CivilTime& time) {
    SYSTEMTIME parts{};
    parts.wYear = static_cast<WORD>(time.year);
    parts.wMonth = static_cast<WORD>(time.month);
    parts.wDay = static_cast<WORD>(time.day);
    parts.wHour = static_cast<WORD>(time.hour);
    parts.wMinute = static_cast<WORD>(time.minute);
    parts.wSecond = static_cast<WORD>(time.second);
    FILETIME file{};
    SystemTimeToFileTime(&parts, &file);
    return unix_seconds(file);
}

TEST(CertEncoding, TheAlternativeNameHoldsTheAddressAloneAndTheUsageServerAuthentication) {
    EncodedBlob value;
    // The lengths follow from the content: four address bytes give 04, and with their own tag and
    // length in front the sequence holds 06.
    ASSERT_EQ(cert_encode_ip_alt_name(address_of(192, 168, 1, 20), value), 0);
    // GeneralNames { iPAddress [7] C0 A8 01 14 }: no DNS name, no second entry.
    EXPECT_EQ(bytes_of(value), (std::vector<std::uint8_t>{0x30, 0x06, 0x87, 0x04, 0xC0, 0xA8, 0x01, 0x14}));

    // The same blob is filled again, so the call must replace the earlier 8 bytes and their length
    // with 12. The first two arcs of the identifier share one byte, 1 * 40 + 3 = 0x2B; eight
    // identifier bytes plus tag and length give 0x0A.
    ASSERT_EQ(cert_encode_server_auth_usage(value), 0);
    // SEQUENCE { 1.3.6.1.5.5.7.3.1 }
    EXPECT_EQ(bytes_of(value),
              (std::vector<std::uint8_t>{0x30, 0x0A, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01}));
}

TEST(CertEncoding, EncodesAnX500NameAndRefusesWhatIsNoneOrDoesNotFit) {
    EncodedBlob name;
    ASSERT_EQ(cert_encode_name("CN=brindleway_localhost", name), 0);
    EXPECT_EQ(name_text(name.bytes.data(), static_cast<DWORD>(name.length)), L"CN=brindleway_localhost");
    // With CRYPT_DECODE_ALLOC_FLAG crypt32 allocates the structure itself and stores its address
    // here, which is why the call gets a pointer to the pointer and LocalFree has to follow.
    CERT_NAME_INFO* decoded = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(CryptDecodeObjectEx(X509_ASN_ENCODING, X509_NAME, name.bytes.data(), static_cast<DWORD>(name.length),
                                    CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size));
    ASSERT_EQ(decoded->cRDN, 1u);
    ASSERT_EQ(decoded->rgRDN[0].cRDNAttr, 1u);
    // Copied out before LocalFree, because the attribute lies inside the decoded allocation. The
    // two count checks above keep the index 0 valid.
    const DWORD value_type = decoded->rgRDN[0].rgRDNAttr[0].dwValueType;
    LocalFree(decoded);
    // Windows writes the UTF8String asked for; Wine 8 ignores the request
    // and writes a BMPString, which carries the same text.
    EXPECT_TRUE(value_type == CERT_RDN_UTF8_STRING || (test::running_on_wine() && value_type == CERT_RDN_BMP_STRING))
        << value_type;

    ASSERT_EQ(cert_encode_name("CN=a, O=b", name), 0);
    EXPECT_EQ(name_text(name.bytes.data(), static_cast<DWORD>(name.length)), L"CN=a, O=b");

    // The blob still holds "CN=a, O=b" at this point, so the zero length shows that a refusal
    // clears the old encoding and leaves no stale name to be signed.
    EXPECT_NE(cert_encode_name("no name at all", name), 0);
    EXPECT_EQ(name.length, 0u);
    // These 203 characters must be refused whole, not cut to a shorter name.
    const std::string long_name = "CN=" + std::string(200, 'x');
    EXPECT_EQ(cert_encode_name(long_name.c_str(), name), kErrorInsufficientBuffer);
    EXPECT_EQ(name.length, 0u);
}

TEST(CertCreation, MakesTheSelfSignedCertificateWithTheGivenNameTimesAndExtensions) {
    TestKey key(L"create");
    ASSERT_TRUE(key.ready());
    EncodedBlob name;
    EncodedBlob alt_name;
    EncodedBlob usage;
    ASSERT_EQ(cert_encode_name("CN=brindleway_localhost", name), 0);
    ASSERT_EQ(cert_encode_ip_alt_name(address_of(192, 168, 1, 20), alt_name), 0);
    ASSERT_EQ(cert_encode_server_auth_usage(usage), 0);
    // The order here decides the indexes checked below: the address is extension 0 and critical,
    // the usage extension 1 and not critical. The entries hold pointers, so both blobs have to
    // outlive the call.
    const CertExtension extensions[] = {{"2.5.29.17", true, &alt_name}, {"2.5.29.37", false, &usage}};
    // 2028 is a leap year and 2029 is not, so one year on from 29 February is written as 28
    // February.
    const CivilTime start{2028, 2, 29, 13, 14, 15};
    const CivilTime end{2029, 2, 28, 13, 14, 15};
    // Borrows the handle that the TestKey owns; it is released by the TestKey and not through this
    // copy.
    const PersistedKey signer = key.persisted();
    CertContext* made = nullptr;
    ASSERT_EQ(cert_create_self_signed(&signer, name, start, end, extensions, 2, &made), 0);
    ASSERT_NE(made, nullptr);
    const CERT_INFO* info = made->context->pCertInfo;

    // Self-signed means that the one name passed in appears as both subject and issuer.
    EXPECT_EQ(name_text(info->Subject.pbData, info->Subject.cbData), L"CN=brindleway_localhost");
    EXPECT_EQ(name_text(info->Issuer.pbData, info->Issuer.cbData), L"CN=brindleway_localhost");
    EXPECT_STREQ(info->SignatureAlgorithm.pszObjId, szOID_RSA_SHA256RSA);
    EXPECT_EQ(unix_seconds(info->NotBefore), unix_seconds(start));
    EXPECT_EQ(unix_seconds(info->NotAfter), unix_seconds(end));
    EXPECT_EQ(cert_not_after(made), unix_seconds(end));
    EXPECT_EQ(CertGetPublicKeyLength(X509_ASN_ENCODING, const_cast<PCERT_PUBLIC_KEY_INFO>(&info->SubjectPublicKeyInfo)),
              2048u);

    // Has to stop the test on a mismatch, as the lines below index both entries.
    ASSERT_EQ(info->cExtension, 2u);
    EXPECT_STREQ(info->rgExtension[0].pszObjId, "2.5.29.17");
    EXPECT_TRUE(info->rgExtension[0].fCritical);
    EXPECT_EQ(std::vector<std::uint8_t>(info->rgExtension[0].Value.pbData,
                                        info->rgExtension[0].Value.pbData + info->rgExtension[0].Value.cbData),
              bytes_of(alt_name));
    EXPECT_STREQ(info->rgExtension[1].pszObjId, "2.5.29.37");
    EXPECT_FALSE(info->rgExtension[1].fCritical);

    // The key the TLS provider is to open: the user's CNG key of that name.
    DWORD size = 0;
    // The first call asks only for the size. The second fills the buffer with the structure and
    // the strings its pointers lead to, so the vector must live as long as provider is read.
    ASSERT_TRUE(CertGetCertificateContextProperty(made->context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size));
    std::vector<std::uint8_t> property(size);
    ASSERT_TRUE(CertGetCertificateContextProperty(made->context, CERT_KEY_PROV_INFO_PROP_ID, property.data(), &size));
    const auto* provider = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(property.data());
    // The container name comes from the signer, but the provider is the CNG key storage even
    // though this key lives in a legacy CryptoAPI provider. That is why make_certificate points
    // its certificates back at the TestKey with attach_to. Provider type 0 is how this structure
    // marks a CNG provider.
    EXPECT_EQ(std::wstring(provider->pwszContainerName), key.container());
    EXPECT_EQ(std::wstring(provider->pwszProvName), MS_KEY_STORAGE_PROVIDER);
    EXPECT_EQ(provider->dwProvType, 0u);
    EXPECT_EQ(provider->dwFlags, 0u);
    EXPECT_EQ(provider->dwKeySpec, static_cast<DWORD>(AT_KEYEXCHANGE));
    cert_free(made);
}

TEST(CertCreation, RefusesADateThatDoesNotExistAndMissingParts) {
    TestKey key(L"dates");
    ASSERT_TRUE(key.ready());
    EncodedBlob name;
    ASSERT_EQ(cert_encode_name("CN=brindleway_localhost", name), 0);
    const PersistedKey signer = key.persisted();
    CertContext* made = nullptr;
    // 29 February of a common year: the caller gives 28 February instead.
    EXPECT_EQ(cert_create_self_signed(&signer, name, CivilTime{2028, 2, 29}, CivilTime{2029, 2, 29}, nullptr, 0, &made),
              kErrorInvalidParameter);
    EXPECT_EQ(made, nullptr);
    // An extension with an identifier but no blob behind it; the dates are valid here, so the
    // refusal can only come from the missing value.
    const CertExtension no_value[] = {{"2.5.29.17", true, nullptr}};
    EXPECT_EQ(
        cert_create_self_signed(&signer, name, CivilTime{2028, 2, 29}, CivilTime{2029, 2, 28}, no_value, 1, &made),
        kErrorInvalidParameter);
    EXPECT_EQ(cert_create_self_signed(nullptr, name, CivilTime{2028, 2, 29}, CivilTime{2029, 2, 28}, nullptr, 0, &made),
              kErrorInvalidParameter);
    EXPECT_EQ(made, nullptr);
}

// The program's own road: a persisted CNG key in the user's key storage and
// a certificate signed with it. Wine keeps CNG keys but signs no certificate
// with one; the refusal is what the program shows there (message 39).
TEST(CertCreation, MakesAPersistedCngKeyAndSignsWithItWhereThePlatformCan) {
    KeyProvider* provider = nullptr;
    ASSERT_EQ(key_provider_open(&provider), 0);
    PersistedKey* key = nullptr;
    // Both refusals come before the real key is made: an empty name with a good provider, then a
    // good name with no provider.
    EXPECT_EQ(key_create_persisted(provider, "", &key), kErrorInvalidName);
    EXPECT_EQ(key_create_persisted(nullptr, "bw_test_cng_key", &key), kErrorInvalidHandle);
    // The process id keeps test runs side by side from replacing each other's key.
    const std::string key_name = "bw_test_cng_key_" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(key_create_persisted(provider, key_name.c_str(), &key), 0);
    // A CNG key can be used only once it is finalized, so this must come before the length is read
    // and before signing.
    ASSERT_EQ(key_finalize(key), 0);
    DWORD bits = 0;
    DWORD size = 0;
    EXPECT_EQ(
        NCryptGetProperty(key->handle, NCRYPT_LENGTH_PROPERTY, reinterpret_cast<PBYTE>(&bits), sizeof bits, &size, 0),
        ERROR_SUCCESS);
    EXPECT_EQ(bits, 2048u);

    EncodedBlob name;
    EncodedBlob alt_name;
    ASSERT_EQ(cert_encode_name("CN=brindleway_localhost", name), 0);
    ASSERT_EQ(cert_encode_ip_alt_name(address_of(10, 0, 0, 7), alt_name), 0);
    const CertExtension extensions[] = {{"2.5.29.17", true, &alt_name}};
    const std::int64_t now = unix_time_now();
    CertContext* made = nullptr;
    const int result =
        cert_create_self_signed(key, name, utc_time(now), utc_time(now + 365 * kDay), extensions, 1, &made);
    if (test::running_on_wine()) {
        EXPECT_EQ(result, kErrorInvalidParameter);
        EXPECT_EQ(made, nullptr);
    } else {
        ASSERT_EQ(result, 0);
        EXPECT_EQ(cert_has_usable_key(made), 1);
        EXPECT_EQ(cert_names_ip_address(made, address_of(10, 0, 0, 7)), 1);
    }
    // Runs on both branches, so on Wine it is given null.
    cert_free(made);

    // A second key of the same name replaces the first.
    PersistedKey* again = nullptr;
    ASSERT_EQ(key_create_persisted(provider, key_name.c_str(), &again), 0);
    EXPECT_EQ(key_finalize(again), 0);
    key_free(again);
    // A successful NCryptDeleteKey also frees the handle. It is set to 0 so that key_free does not
    // release it a second time; the provider goes last, after its keys.
    NCryptDeleteKey(key->handle, 0);
    key->handle = 0;
    key_free(key);
    key_provider_free(provider);
}

TEST(CertInspection, ReadsTheSubjectTheEndOfValidityAndTheAddress) {
    TestKey key(L"inspect");
    ASSERT_TRUE(key.ready());
    const std::int64_t now = unix_time_now();
    CertContext* own = test::make_certificate(key, address_of(192, 168, 1, 20), 365 * kDay);
    // Validity starts two days ago, so -kDay gives a certificate that ran for one day and ended
    // yesterday. The subject differs in letter case and has a second attribute, to show that the
    // text keeps the case and joins the values without their keys.
    CertContext* other =
        test::make_certificate(key, address_of(192, 168, 1, 20), -kDay, "CN=Brindleway_Localhost, O=Acme");
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr);

    char subject[128] = {};
    cert_subject_text(own, subject, sizeof subject);
    EXPECT_STREQ(subject, "brindleway_localhost");
    cert_subject_text(other, subject, sizeof subject);
    EXPECT_STREQ(subject, "Brindleway_Localhost, Acme");
    // The subject needs 21 bytes with its terminator and gets 8.
    char small[8] = {};
    cert_subject_text(own, small, sizeof small);
    EXPECT_STREQ(small, "") << "a subject that does not fit reads as none, never as a shorter name";

    // The clock was read before make_certificate read it again, so the two may differ by a moment;
    // two seconds are allowed.
    EXPECT_NEAR(static_cast<double>(cert_not_after(own)), static_cast<double>(now + 365 * kDay), 2.0);
    EXPECT_LT(cert_not_after(other), now);

    EXPECT_EQ(cert_names_ip_address(own, address_of(192, 168, 1, 20)), 1);
    EXPECT_EQ(cert_names_ip_address(own, address_of(20, 1, 168, 192)), 0) << "the bytes in dotted order only";
    EXPECT_EQ(cert_names_ip_address(own, address_of(192, 168, 1, 21)), 0);
    EXPECT_EQ(cert_names_ip_address(nullptr, address_of(192, 168, 1, 20)), 0);
    cert_free(own);
    cert_free(other);
}

TEST(CertInspection, AKeyIsUsableOnlyWhileItIsThereAndBelongsToTheCertificate) {
    TestKey key(L"usable");
    TestKey stranger(L"stranger");
    ASSERT_TRUE(key.ready());
    ASSERT_TRUE(stranger.ready());
    CertContext* certificate = test::make_certificate(key, address_of(10, 0, 0, 7), 365 * kDay);
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(cert_has_usable_key(certificate), 1);

    // Attaching replaces the key reference but not the public key in the certificate. The
    // stranger's key exists and opens, so only a comparison of the two keys can tell that it is
    // wrong.
    ASSERT_TRUE(stranger.attach_to(certificate));
    EXPECT_EQ(cert_has_usable_key(certificate), 0) << "another key than the certificate's own";

    // The right key is named again before it is removed, so the next refusal comes from its
    // absence and not from a mismatch.
    ASSERT_TRUE(key.attach_to(certificate));
    key.remove();
    EXPECT_EQ(cert_has_usable_key(certificate), 0) << "the key is gone";

    // Setting a property to null deletes it from the context.
    ASSERT_TRUE(CertSetCertificateContextProperty(certificate->context, CERT_KEY_PROV_INFO_PROP_ID, 0, nullptr));
    EXPECT_EQ(cert_has_usable_key(certificate), 0) << "no key named at all";
    EXPECT_EQ(cert_has_usable_key(nullptr), 0);
    cert_free(certificate);
}

// AcquireCredentialsHandleW for real, with the SCH_CREDENTIALS form first.
TEST(TlsCredentials, AreAcquiredForACertificateWithItsKey) {
    TestKey key(L"credentials");
    ASSERT_TRUE(key.ready());
    CertContext* certificate = test::make_certificate(key, address_of(10, 0, 0, 7), 365 * kDay);
    ASSERT_NE(certificate, nullptr);
    TlsCredentials* credentials = nullptr;
    EXPECT_EQ(tls_acquire_credentials(certificate, &credentials), 0);
    EXPECT_NE(credentials, nullptr);
    tls_release_credentials(credentials);

    // The output must come back null on failure, although an earlier call had filled it.
    EXPECT_EQ(tls_acquire_credentials(nullptr, &credentials), kErrorInvalidParameter);
    EXPECT_EQ(credentials, nullptr);
    cert_free(certificate);
}

}  // namespace
}  // namespace bw
