// What the program reads from a certificate: its subject as text, the end of
// its validity, the address its alternative name holds, and whether the key
// it names is still there and belongs to it.

#include <cstring>

#include "platform/certstore.h"
#include "platform/win32/certstore_win32.h"
#include "platform/win32/wide_text.h"

namespace bw {
namespace {

// FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

// The public half of the key, as the certificate would carry it, compared
// with the certificate's own: the platform's comparison on acquiring the key
// is not done everywhere (Wine skips it).
bool key_matches(const CERT_CONTEXT* certificate, HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key, DWORD key_spec) {
    alignas(8) BYTE exported[4096] = {};
    DWORD size = sizeof exported;
    if (!CryptExportPublicKeyInfo(key, key_spec, X509_ASN_ENCODING, reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(exported),
                                  &size)) {
        return false;
    }
    return CertComparePublicKeyInfo(X509_ASN_ENCODING, reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(exported),
                                    &certificate->pCertInfo->SubjectPublicKeyInfo) != 0;
}

void free_private_key(HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key, DWORD key_spec) {
    if (key_spec == CERT_NCRYPT_KEY_SPEC) {
        NCryptFreeObject(key);
    } else {
        CryptReleaseContext(key, 0);
    }
}

}  // namespace

void cert_subject_text(const CertContext* certificate, char* out, std::size_t capacity) {
    if (capacity == 0) {
        return;
    }
    out[0] = '\0';
    if (certificate == nullptr || certificate->context == nullptr) {
        return;
    }
    // The values without their types: "CN=a, O=b" reads "a, b".
    DWORD form = CERT_SIMPLE_NAME_STR;
    wchar_t wide[512] = {};
    const DWORD count = CertGetNameStringW(certificate->context, CERT_NAME_RDN_TYPE, 0, &form, wide, 512);
    if (count <= 1) {
        return;
    }
    // A subject too long for out reads as none, never as a shorter name.
    utf8_from_wide(wide, count - 1, out, capacity);
}

std::int64_t cert_not_after(const CertContext* certificate) {
    if (certificate == nullptr || certificate->context == nullptr) {
        return 0;
    }
    const FILETIME& end = certificate->context->pCertInfo->NotAfter;
    const auto ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(end.dwHighDateTime) << 32) | end.dwLowDateTime);
    return (ticks - kUnixEpochTicks) / kTicksPerSecond;
}

int cert_names_ip_address(const CertContext* certificate, std::uint32_t address) {
    if (certificate == nullptr || certificate->context == nullptr) {
        return 0;
    }
    const CERT_INFO* info = certificate->context->pCertInfo;
    const CERT_EXTENSION* extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    if (extension == nullptr) {
        return 0;
    }
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size)) {
        return 0;
    }
    int found = 0;
    for (DWORD i = 0; i < names->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == 4 &&
            std::memcmp(entry.IPAddress.pbData, &address, 4) == 0) {
            found = 1;
        }
    }
    LocalFree(names);
    return found;
}

int cert_has_usable_key(const CertContext* certificate) {
    if (certificate == nullptr || certificate->context == nullptr) {
        return 0;
    }
    // Opened the way the TLS provider opens it: through the key-provider
    // information the certificate carries, without asking the user anything,
    // and only when its public half is the certificate's.
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    DWORD key_spec = 0;
    BOOL caller_frees = FALSE;
    const DWORD flags =
        CRYPT_ACQUIRE_SILENT_FLAG | CRYPT_ACQUIRE_COMPARE_KEY_FLAG | CRYPT_ACQUIRE_PREFER_NCRYPT_KEY_FLAG;
    if (!CryptAcquireCertificatePrivateKey(certificate->context, flags, nullptr, &key, &key_spec, &caller_frees)) {
        return 0;
    }
    const bool matches = key_matches(certificate->context, key, key_spec);
    if (caller_frees) {
        free_private_key(key, key_spec);
    }
    return matches ? 1 : 0;
}

void cert_free(CertContext* certificate) {
    if (certificate == nullptr) {
        return;
    }
    CertFreeCertificateContext(certificate->context);
    delete certificate;
}

}  // namespace bw
