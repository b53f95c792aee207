// A self-signed certificate for a persisted key: SHA-256 with RSA, the given
// name as subject and issuer, and the key-provider information of the key,
// which is what lets the TLS provider open the key again from the stored
// certificate in a later run.

#include <array>
#include <string_view>

#include "platform/certstore.h"
#include "platform/errors.h"
#include "platform/win32/certstore_win32.h"

namespace bw {
namespace {

constexpr int kExtensionsMax = 8;

SYSTEMTIME systemtime_of(const CivilTime& time) {
    SYSTEMTIME parts{};
    parts.wYear = static_cast<WORD>(time.year);
    parts.wMonth = static_cast<WORD>(time.month);
    parts.wDay = static_cast<WORD>(time.day);
    parts.wHour = static_cast<WORD>(time.hour);
    parts.wMinute = static_cast<WORD>(time.minute);
    parts.wSecond = static_cast<WORD>(time.second);
    return parts;
}

// Checked here rather than left to the platform: not every implementation
// refuses 29 February of a common year.
bool is_real_time(const CivilTime& time) {
    static constexpr int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12 || time.hour < 0 ||
        time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 || time.second > 59) {
        return false;
    }
    const bool leap = (time.year % 4 == 0 && time.year % 100 != 0) || time.year % 400 == 0;
    const int days = kDaysIn[time.month - 1] + (time.month == 2 && leap ? 1 : 0);
    return time.day >= 1 && time.day <= days;
}

}  // namespace

int cert_create_self_signed(const PersistedKey* key, const EncodedBlob& subject, const CivilTime& start,
                            const CivilTime& end, const CertExtension* extensions, int extension_count,
                            CertContext** certificate) {
    *certificate = nullptr;
    if (key == nullptr || key->handle == 0 || subject.length == 0 || extension_count < 0 ||
        extension_count > kExtensionsMax || (extension_count > 0 && extensions == nullptr)) {
        return kErrorInvalidParameter;
    }
    if (!is_real_time(start) || !is_real_time(end)) {
        return kErrorInvalidParameter;
    }
    SYSTEMTIME from = systemtime_of(start);
    SYSTEMTIME to = systemtime_of(end);

    std::array<CERT_EXTENSION, kExtensionsMax> list{};
    for (int i = 0; i < extension_count; ++i) {
        const CertExtension& given = extensions[i];
        if (given.oid == nullptr || given.value == nullptr) {
            return kErrorInvalidParameter;
        }
        list[i].pszObjId = const_cast<LPSTR>(given.oid);
        list[i].fCritical = given.critical ? TRUE : FALSE;
        list[i].Value.cbData = static_cast<DWORD>(given.value->length);
        list[i].Value.pbData = const_cast<BYTE*>(given.value->bytes.data());
    }
    CERT_EXTENSIONS extension_list{};
    extension_list.cExtension = static_cast<DWORD>(extension_count);
    extension_list.rgExtension = list.data();

    CERT_NAME_BLOB name{};
    name.cbData = static_cast<DWORD>(subject.length);
    name.pbData = const_cast<BYTE*>(subject.bytes.data());

    // A CNG key of the user's: provider type 0, no machine-key flag.
    std::array<wchar_t, 64> container = key->name;
    std::array<wchar_t, 64> provider_name{};
    const std::wstring_view provider = MS_KEY_STORAGE_PROVIDER;
    provider.copy(provider_name.data(), provider_name.size() - 1);
    CRYPT_KEY_PROV_INFO key_info{};
    key_info.pwszContainerName = container.data();
    key_info.pwszProvName = provider_name.data();
    key_info.dwProvType = 0;
    key_info.dwFlags = 0;
    key_info.dwKeySpec = kLegacyKeySpec;

    char sha256_rsa[] = szOID_RSA_SHA256RSA;
    CRYPT_ALGORITHM_IDENTIFIER signature{};
    signature.pszObjId = sha256_rsa;

    PCCERT_CONTEXT made =
        CertCreateSelfSignCertificate(key->handle, &name, 0, &key_info, &signature, &from, &to, &extension_list);
    if (made == nullptr) {
        return last_crypto_error();
    }
    *certificate = new CertContext{made};
    return kErrorNone;
}

}  // namespace bw
