#pragma once
// Certificates made for a test. Wine signs a new certificate only with a
// CryptoAPI key, never with a CNG one, so the tests sign with a legacy RSA key
// in a key container of their own (removed at the end) and point the
// certificate's key-provider information at it; the program's own road, with
// a CNG key, is checked where the platform allows it.

#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/certstore.h"
#include "platform/clock.h"
#include "platform/win32/certstore_win32.h"
#include "wine_check.h"

namespace bw::test {

// The address in network byte order: its bytes lie in dotted order.
inline std::uint32_t address_of(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    std::uint32_t address = 0;
    const std::uint8_t bytes[4] = {a, b, c, d};
    std::memcpy(&address, bytes, 4);
    return address;
}

class TestKey {
public:
    explicit TestKey(const std::wstring& tag)
        : container_(L"bw_test_" + tag + L"_" + std::to_wstring(GetCurrentProcessId())) {
        remove();
        HCRYPTPROV maker = 0;
        if (!CryptAcquireContextW(&maker, container_.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_NEWKEYSET)) {
            return;
        }
        HCRYPTKEY key = 0;
        const bool made = CryptGenKey(maker, AT_KEYEXCHANGE, 2048u << 16, &key) != 0;
        if (made) {
            CryptDestroyKey(key);
        }
        // Wine stores a new key when the handle that made it is released, and
        // other handles see it only from then on.
        CryptReleaseContext(maker, 0);
        if (made) {
            CryptAcquireContextW(&provider_, container_.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, 0);
        }
    }
    ~TestKey() { remove(); }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    bool ready() const { return provider_ != 0; }
    const std::wstring& container() const { return container_; }

    // The key as cert_create_self_signed takes it.
    PersistedKey persisted() const {
        PersistedKey key;
        key.handle = provider_;
        container_.copy(key.name.data(), key.name.size() - 1);
        return key;
    }

    // Points the certificate at this key, as the program's certificates point at theirs.
    bool attach_to(const CertContext* certificate) const {
        CRYPT_KEY_PROV_INFO info{};
        info.pwszContainerName = const_cast<wchar_t*>(container_.c_str());
        info.pwszProvName = const_cast<wchar_t*>(MS_ENH_RSA_AES_PROV_W);
        info.dwProvType = PROV_RSA_AES;
        info.dwKeySpec = AT_KEYEXCHANGE;
        return CertSetCertificateContextProperty(certificate->context, CERT_KEY_PROV_INFO_PROP_ID, 0, &info) != 0;
    }

    // The key is gone from the user's key storage.
    void remove() {
        if (provider_ != 0) {
            CryptReleaseContext(provider_, 0);
            provider_ = 0;
        }
        HCRYPTPROV ignored = 0;
        CryptAcquireContextW(&ignored, container_.c_str(), MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_DELETEKEYSET);
    }

private:
    std::wstring container_;
    HCRYPTPROV provider_ = 0;
};

inline constexpr std::int64_t kDay = 86400;

// A certificate with the program's extensions (the address as the one
// alternative name, server authentication), valid from two days ago until
// valid_for seconds from now, signed with and attached to the key.
inline CertContext* make_certificate(const TestKey& key, std::uint32_t address, std::int64_t valid_for,
                                     const char* subject = "CN=brindleway_localhost") {
    EncodedBlob name;
    EncodedBlob alt_name;
    EncodedBlob usage;
    if (cert_encode_name(subject, name) != 0 || cert_encode_ip_alt_name(address, alt_name) != 0 ||
        cert_encode_server_auth_usage(usage) != 0) {
        return nullptr;
    }
    const CertExtension extensions[] = {{"2.5.29.17", true, &alt_name}, {"2.5.29.37", false, &usage}};
    const std::int64_t now = unix_time_now();
    const PersistedKey signer = key.persisted();
    CertContext* made = nullptr;
    if (cert_create_self_signed(&signer, name, utc_time(now - 2 * kDay), utc_time(now + valid_for), extensions, 2,
                                &made) != 0) {
        return nullptr;
    }
    key.attach_to(made);
    return made;
}

}  // namespace bw::test
