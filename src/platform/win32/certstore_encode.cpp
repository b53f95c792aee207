// The DER encodings a new certificate is made of: its name and the values of
// its extensions, written straight into the caller's blob.

#include <string>

#include "platform/certstore.h"
#include "platform/errors.h"
#include "platform/win32/certstore_win32.h"
#include "platform/win32/wide_text.h"

namespace bw {
namespace {

int encode_into(const char* structure, const void* value, EncodedBlob& blob) {
    blob = EncodedBlob{};
    DWORD length = static_cast<DWORD>(blob.bytes.size());
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, structure, value, 0, nullptr, blob.bytes.data(), &length)) {
        const int error = last_crypto_error();
        blob = EncodedBlob{};
        return error;
    }
    blob.length = length;
    return kErrorNone;
}

}  // namespace

int cert_encode_name(const char* x500, EncodedBlob& name) {
    name = EncodedBlob{};
    std::wstring wide;
    if (x500 == nullptr || !wide_from_utf8(x500, wide) || wide.empty()) {
        return kErrorInvalidParameter;
    }
    // UTF8String values, as RFC 5280 asks of new certificates; an underscore
    // would otherwise turn the common name into a BMPString.
    DWORD length = static_cast<DWORD>(name.bytes.size());
    if (!CertStrToNameW(X509_ASN_ENCODING, wide.c_str(), CERT_X500_NAME_STR | CERT_NAME_STR_FORCE_UTF8_DIR_STR_FLAG,
                        nullptr, name.bytes.data(), &length, nullptr)) {
        const int error = last_crypto_error();
        name = EncodedBlob{};
        return error;
    }
    name.length = length;
    return kErrorNone;
}

int cert_encode_ip_alt_name(std::uint32_t address, EncodedBlob& value) {
    // Network byte order is the dotted order: the bytes go in as they lie.
    CERT_ALT_NAME_ENTRY entry{};
    entry.dwAltNameChoice = CERT_ALT_NAME_IP_ADDRESS;
    entry.IPAddress.cbData = 4;
    entry.IPAddress.pbData = reinterpret_cast<BYTE*>(&address);
    CERT_ALT_NAME_INFO names{};
    names.cAltEntry = 1;
    names.rgAltEntry = &entry;
    return encode_into(X509_ALTERNATE_NAME, &names, value);
}

int cert_encode_server_auth_usage(EncodedBlob& value) {
    char server_auth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {server_auth};
    CERT_ENHKEY_USAGE usage{};
    usage.cUsageIdentifier = 1;
    usage.rgpszUsageIdentifier = usages;
    return encode_into(X509_ENHANCED_KEY_USAGE, &usage, value);
}

}  // namespace bw
