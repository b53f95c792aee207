#pragma once
// What the certificate store, the key storage and the TLS engine of the
// Windows backend share: the shapes of the handles behind certstore.h, and
// the reading of the cryptography and security-package statuses as the
// program's error codes.

#include <windows.h>
#include <wincrypt.h>
#include <ncrypt.h>

#include <array>

namespace bw {

struct CertStore {
    HCERTSTORE handle = nullptr;
};

struct CertContext {
    PCCERT_CONTEXT context = nullptr;
};

struct KeyProvider {
    NCRYPT_PROV_HANDLE handle = 0;
};

// The key handle and the name it is stored under: the certificate made with
// it names the key, so that the TLS provider finds it in a later run.
struct PersistedKey {
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE handle = 0;
    std::array<wchar_t, 64> name{};
};

// The key of the program's certificates, in the user's key storage.
inline constexpr DWORD kLegacyKeySpec = AT_KEYEXCHANGE;
inline constexpr DWORD kKeyLengthBits = 2048;

// The program's code for a status of the cryptography or security-package
// calls (an NTE_, CRYPT_E_ or SEC_E_ value), or for a last error that such a
// call left behind, which may be either kind.
int error_from_crypto_status(unsigned long status);

// The same for the calling thread's last error.
int last_crypto_error();

}  // namespace bw
