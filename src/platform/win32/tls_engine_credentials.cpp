// Server credentials from the program's certificate: the newer SCH_CREDENTIALS
// form, which can offer TLS 1.3, and the older SCHANNEL_CRED form for a
// Windows that does not know it yet (before Windows 10 1809).

#include "platform/certstore.h"
#include "platform/errors.h"
#include "platform/win32/certstore_win32.h"
#include "platform/win32/tls_engine.h"

namespace bw {
namespace {

// Everything but TLS 1.2 and 1.3 is turned off; a Windows without a TLS 1.3
// server then offers TLS 1.2 alone.
constexpr DWORD kDisabledProtocols = ~static_cast<DWORD>(SP_PROT_TLS1_2_SERVER | SP_PROT_TLS1_3_SERVER);

SECURITY_STATUS acquire(void* description, CredHandle& handle) {
    TimeStamp expiry{};
    return AcquireCredentialsHandleW(nullptr, const_cast<LPWSTR>(UNISP_NAME_W), SECPKG_CRED_INBOUND, nullptr,
                                     description, nullptr, nullptr, &handle, &expiry);
}

}  // namespace

int tls_acquire_credentials(const CertContext* certificate, TlsCredentials** credentials) {
    *credentials = nullptr;
    if (certificate == nullptr || certificate->context == nullptr) {
        return kErrorInvalidParameter;
    }
    PCCERT_CONTEXT chain[] = {certificate->context};
    CredHandle handle{};

    TLS_PARAMETERS versions{};
    versions.grbitDisabledProtocols = kDisabledProtocols;
    SCH_CREDENTIALS current{};
    current.dwVersion = SCH_CREDENTIALS_VERSION;
    current.cCreds = 1;
    current.paCred = chain;
    current.cTlsParameters = 1;
    current.pTlsParameters = &versions;
    SECURITY_STATUS status = acquire(&current, handle);

    if (status != SEC_E_OK) {
        // The older form cannot name TLS 1.3.
        SCHANNEL_CRED older{};
        older.dwVersion = SCHANNEL_CRED_VERSION;
        older.cCreds = 1;
        older.paCred = chain;
        older.grbitEnabledProtocols = SP_PROT_TLS1_2_SERVER;
        status = acquire(&older, handle);
    }
    if (status != SEC_E_OK) {
        return error_from_crypto_status(static_cast<unsigned long>(status));
    }
    *credentials = new TlsCredentials{handle};
    return kErrorNone;
}

void tls_release_credentials(TlsCredentials* credentials) {
    if (credentials == nullptr) {
        return;
    }
    FreeCredentialsHandle(&credentials->handle);
    delete credentials;
}

}  // namespace bw
